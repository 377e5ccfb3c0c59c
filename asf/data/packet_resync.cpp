// The resynchronisation scans' searches (asf/data/packet_resync.h).
#include "asf/data/packet_resync.h"

#include <cstring>

#include "asf/guids.h"

namespace asfkit {

namespace {

ByteSet make_index_first_bytes() {
    ByteSet s{};
    for (int row = ASF_Simple_Index_Object; row <= ASF_Timecode_Index_Object; ++row)
        s.has[asf_guids[row].guid.bytes[0]] = true;
    return s;
}

ByteSet make_acceptable_first_bytes() {
    ByteSet s{};
    for (uint32_t b = 0; b < 256; ++b) s.has[b] = acceptable_flags(b);
    return s;
}

inline uint64_t load_word(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace

const ByteSet &index_first_bytes() {
    static const ByteSet set = make_index_first_bytes();
    return set;
}

const ByteSet &acceptable_first_bytes() {
    static const ByteSet set = make_acceptable_first_bytes();
    return set;
}

size_t find_byte(const uint8_t *p, size_t from, size_t stop, const ByteSet &set) {
    size_t i = from;
    if (!set.has[0]) {
        // Eight bytes at a time: a word of zeros holds none of the set.
        while (i + 8 <= stop) {
            if (load_word(p + i) != 0) {
                for (const size_t end = i + 8; i < end; ++i)
                    if (set.has[p[i]]) return i;
                continue;
            }
            i += 8;
        }
    }
    for (; i < stop; ++i)
        if (set.has[p[i]]) return i;
    return stop;
}

bool may_start_packet(const uint8_t *p, size_t avail, size_t i, const ByteSet &streams) {
    const uint32_t first = p[i];
    const bool flags_first = (first & kErrorCorrectionPresent) == 0;  // Length Type Flags, no error correction
    if (!flags_first && first != kUsualFirstByte) return false;
    const size_t info_at = i + (flags_first ? 1 : error_correction_bytes(kUsualFirstByte));
    // The byte test alone passes one in eight bytes of junk; the parsing
    // information and the first stream byte pass few of those.
    const size_t property_at = info_at + (flags_first ? 0 : 1);
    if (property_at >= avail) return true;
    if (field_type(p[property_at], kReplicatedType) != 1) return false;
    // A sequence number (not supported) whose first byte is not zero.
    const uint32_t length_type = flags_first ? first : p[info_at];
    const size_t sequence_at = property_at + 1 + field_width(length_type, kPacketLengthType);
    if (field_width(length_type, kSequenceType) != 0 && sequence_at < avail && p[sequence_at] != 0) return false;
    BoundedCursor in(p, avail, info_at);
    ParsingInfo pi;
    const LayoutFault fault = read_parsing_info(in, flags_first, first, pi);
    if (fault == LayoutFault::kTruncated) return true;
    if (fault != LayoutFault::kNone || pi.payloads == 0) return false;
    return in.left() == 0 || streams.has[p[in.pos()]];
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHigh = 0x8080808080808080u;

// Byte by byte, bit 0 of each byte of the result: the byte of x is zero
// (and perhaps a byte above a zero one: the search looks closer anyway).
inline uint64_t zero_bytes(uint64_t x) { return ((x - kOnes) & ~x & kHigh) >> 7; }
// The byte of x has its two low bits 01 (a one-byte replicated data length).
inline uint64_t low_bits_01(uint64_t x) { return x & ~(x >> 1) & kOnes; }

// The distinct first bytes of the index GUIDs, each in every byte of a word.
struct IndexWords {
    uint64_t word[4];
    int count;
};

IndexWords make_index_words() {
    IndexWords w{};
    const ByteSet &set = index_first_bytes();
    for (int b = 0; b < 256; ++b)
        if (set.has[b] && w.count < 4) w.word[w.count++] = kOnes * static_cast<uint64_t>(b);
    return w;
}

const IndexWords &index_words() {
    static const IndexWords words = make_index_words();
    return words;
}

}  // namespace

size_t find_packet_start(const uint8_t *p, size_t avail, size_t from, size_t stop, const ByteSet &streams,
                         bool index) {
    const ByteSet &index_set = index_first_bytes();
    size_t i = from;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight positions at a time: a mask of those whose first byte and the
    // Property Flags behind it pass the byte test of may_start_packet (or
    // that may start an index GUID); each of them is looked at in turn.
    // Runs of zeros or of bytes with bit 7 set pass whole words.
    const IndexWords &iw = index_words();
    while (i + 8 <= stop && i + 12 <= avail) {
        const uint64_t w = load_word(p + i);
        // Zeros: no position of the word passes (the Property Flags behind
        // each are zeros too, and no index GUID begins with a zero byte).
        if ((w | p[i + 8]) == 0 && !index_set.has[0]) {
            i += 8;
            continue;
        }
        uint64_t m = ((~w & kHigh) >> 7) & low_bits_01(load_word(p + i + 1));
        m |= zero_bytes(w ^ (kOnes * kUsualFirstByte)) & low_bits_01(load_word(p + i + 4));
        if (index)
            for (int k = 0; k < iw.count; ++k) m |= zero_bytes(w ^ iw.word[k]);
        while (m != 0) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(m) >> 3);
            if ((index && index_set.has[p[at]]) || may_start_packet(p, avail, at, streams)) return at;
            m &= m - 1;
        }
        i += 8;
    }
#endif
    for (; i < stop; ++i)
        if ((index && index_set.has[p[i]]) || may_start_packet(p, avail, i, streams)) return i;
    return stop;
}

}  // namespace asfkit
