// The layout of a data packet, described once: the error correction part,
// the parsing information, the payload headers and the fields' lengths, with
// one verdict on whether the packet reader takes a packet or a payload (and
// if not, why). The reader (packet_parser.cpp), the light scans of the key
// seek and the index (packet_scan.cpp) and the repair's packet check
// (asf/repair/packet_check.cpp) all read packets through these functions.
//
// The readers are templates over a cursor, so that the reader's hot path
// stays inlined: a cursor hands out little-endian values of 0, 1, 2 or 4
// bytes, skips bytes, takes a payload's extension data and says whether
// everything it was asked for was there.
//
//   uint32_t take(uint32_t width);   // 0 for width 0
//   uint32_t take_typed(uint32_t t); // a field of length type t (0..3)
//   void skip(uint32_t n);
//   void extension(uint32_t n);      // the payload's extension data
//   bool ok() const;                 // every take and skip was there
//   uint32_t taken() const;          // bytes taken since the cursor began
#ifndef ASFKIT_ASF_DATA_PACKET_LAYOUT_H
#define ASFKIT_ASF_DATA_PACKET_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "xmedia/byte_order.h"

namespace asfkit {

// The error correction flags byte: present (bit 7), opaque data (bit 4), the
// length of its data (bits 0..3).
constexpr uint32_t kErrorCorrectionPresent = 0x80;
constexpr uint32_t kOpaqueData = 0x10;
constexpr uint32_t kErrorCorrectionLength = 0x0F;
// What ffmpeg and Windows Media encoders write: present, two bytes of data.
constexpr uint32_t kUsualFirstByte = 0x82;

// Length Type Flags: several payloads (bit 0), then the length types of the
// Sequence (bits 1..2), Padding Length (3..4) and Packet Length (5..6).
constexpr uint32_t kMultiplePayloads = 0x01;
constexpr int kSequenceType = 1;
constexpr int kPaddingType = 3;
constexpr int kPacketLengthType = 5;
// Property Flags: the length types of the Replicated Data Length (bits 0..1),
// the Offset Into Media Object (2..3) and the Media Object Number (4..5).
constexpr int kReplicatedType = 0;
constexpr int kOffsetType = 2;
constexpr int kObjectNumberType = 4;
// Payload Flags: the payload count (bits 0..5), the payload length type (6..7).
constexpr uint32_t kPayloadCount = 0x3F;
constexpr int kPayloadLengthType = 6;
// A payload's stream byte: the stream number and the key-frame bit.
constexpr uint32_t kStreamNumber = 0x7F;
constexpr uint32_t kKeyFrame = 0x80;

// Bytes of a field of length type 0..3 (absent, 1, 2 or 4 bytes).
constexpr uint32_t kFieldBytes[4] = {0, 1, 2, 4};

// A packet holds at most 63 payloads (a 6-bit count).
constexpr int kMaxPacketPayloads = 63;
// An error correction flags byte and the most data it can announce.
constexpr uint32_t kLongestErrorCorrection = 1 + 15;
// The longest parsing information (flags 2, three fields of 4, send time 4,
// duration 2, payload flags 1) and payload header (stream 1, number 4,
// offset 4, replicated length 1, its 255 bytes, payload length 4).
constexpr uint32_t kLongestParsingInfo = 2 + 3 * 4 + 6 + 1;
constexpr uint32_t kLongestPayloadHeader = 1 + 4 + 4 + 1 + 255 + 4;
// Replicated data of length 1 marks a compressed payload (sub-payloads, the
// offset field holding the presentation time); 8 bytes and more start with
// the Media Object Size and the presentation time.
constexpr uint32_t kCompressedReplicated = 1;
constexpr uint32_t kSizedReplicated = 8;

inline uint32_t field_width(uint32_t flags, int shift) { return kFieldBytes[(flags >> shift) & 3]; }
inline uint32_t field_type(uint32_t flags, int shift) { return (flags >> shift) & 3; }

// Why the reader does not take a packet or a payload.
enum class LayoutFault : uint8_t {
    kNone,
    kFirstByte,         // an error correction flags byte the reader rejects
    kOpaque,            // opaque data: nothing of it is read
    kTruncated,         // a field lies beyond the bytes at hand
    kUnsupported,       // a replicated data length type other than one byte, or a sequence number
    kOutsideObject,     // offset and length reach beyond the Media Object Size
    kOutsidePacket,     // the payload's data runs past the packet
    kSubPayloads,       // a compressed payload's sub-payloads do not fill it
    kImplausibleObject  // a Media Object Size no data of this file can carry
};

// A short phrase for the fault ("" for kNone).
const char *layout_fault_text(LayoutFault fault);

// The test of an error correction flags byte: type 0 with the usual two
// bytes of data, another type without data, or the all-ones high nibble.
inline bool acceptable_flags(uint32_t b) {
    const uint32_t len = b & kErrorCorrectionLength;
    const uint32_t type = (b >> 5) & 3;
    return (type == 0 && len == 2) || (type != 0 && len == 0) || (len == 2 && (b & 0xF0) == 0xF0);
}

// A packet's first byte: with bit 7 clear it is the Length Type Flags (no
// error correction part); else an error correction flags byte, rejected or
// opaque, or followed by its data (error_correction_bytes, the byte itself
// included).
inline LayoutFault first_byte_verdict(uint32_t b) {
    if ((b & kErrorCorrectionPresent) == 0) return LayoutFault::kNone;
    if (!acceptable_flags(b)) return LayoutFault::kFirstByte;
    if ((b & kOpaqueData) != 0) return LayoutFault::kOpaque;
    return LayoutFault::kNone;
}
inline uint32_t error_correction_bytes(uint32_t b) {
    return (b & kErrorCorrectionPresent) == 0 ? 0 : 1 + (b & kErrorCorrectionLength);
}

struct ParsingInfo {
    uint32_t length_type_flags;
    uint32_t property_flags;
    uint32_t packet_length;   // 0: the packet size
    uint32_t sequence;
    uint32_t padding_length;
    uint32_t send_time;       // milliseconds
    uint32_t duration;        // milliseconds
    uint32_t payloads;        // 1 for a single payload
    uint32_t payload_length_type;
    bool multiple() const { return (length_type_flags & kMultiplePayloads) != 0; }
};

// The parsing information behind the error correction part. flags_read: the
// Length Type Flags were the packet's first byte, `flags`. The reader stops
// in front of the Send Time when the flags are ones it does not support.
template <class In>
inline LayoutFault read_parsing_info(In &in, bool flags_read, uint32_t flags, ParsingInfo &pi) {
    pi.length_type_flags = flags_read ? flags : in.take(1);
    pi.property_flags = in.take(1);
    const uint32_t ltf = pi.length_type_flags;
    pi.packet_length = in.take_typed(field_type(ltf, kPacketLengthType));
    pi.sequence = in.take_typed(field_type(ltf, kSequenceType));
    pi.padding_length = in.take_typed(field_type(ltf, kPaddingType));
    if (!in.ok()) return LayoutFault::kTruncated;
    // Replicated data lengths other than one byte and sequence numbers are
    // not supported.
    if ((pi.property_flags & 3) != 1 || pi.sequence != 0) return LayoutFault::kUnsupported;
    pi.send_time = in.take(4);
    pi.duration = in.take(2);
    if (pi.multiple()) {
        const uint32_t payload_flags = in.take(1);
        pi.payloads = payload_flags & kPayloadCount;
        pi.payload_length_type = payload_flags >> kPayloadLengthType;
    } else {
        pi.payloads = 1;
        pi.payload_length_type = 0;
    }
    return in.ok() ? LayoutFault::kNone : LayoutFault::kTruncated;
}

struct PayloadHeader {
    uint32_t stream_byte;        // stream number and key-frame bit
    uint32_t object_number;
    uint32_t object_offset;      // 0 for a compressed payload and one without a size
    uint32_t replicated_length;
    uint32_t object_size;        // Media Object Size; the payload's length where none is stored
    int64_t presentation_time;   // milliseconds as stored (the preroll included); -1 none
    uint32_t payload_length;
    uint32_t header_bytes;       // the payload header's own bytes
    uint32_t stream() const { return stream_byte & kStreamNumber; }
    bool key() const { return (stream_byte & kKeyFrame) != 0; }
    bool compressed() const { return replicated_length == kCompressedReplicated; }
    bool sized() const { return replicated_length >= kSizedReplicated; }
};

// A payload header. `single_room` is what a single payload fills: the
// packet (its Packet Length, else the packet size) less the bytes in front
// of the payload header and the padding, in the reader's 32-bit arithmetic.
template <class In>
inline LayoutFault read_payload_header(In &in, const ParsingInfo &pi, uint32_t single_room, PayloadHeader &ph) {
    const uint32_t before = in.taken();
    const uint32_t pf = pi.property_flags;
    ph.stream_byte = in.take(1);
    ph.object_number = in.take_typed(field_type(pf, kObjectNumberType));
    ph.object_offset = in.take_typed(field_type(pf, kOffsetType));
    ph.replicated_length = in.take_typed(field_type(pf, kReplicatedType));
    ph.presentation_time = -1;
    ph.object_size = 0;
    const uint32_t r = ph.replicated_length;
    if (r == kCompressedReplicated) {
        ph.presentation_time = ph.object_offset;
        ph.object_offset = 0;
        (void)in.take(1);  // presentation time delta, not used
    } else if (r < kSizedReplicated) {
        in.skip(r);
        ph.object_offset = 0;
    } else {
        ph.object_size = in.take(4);
        ph.presentation_time = in.take(4);
        if (r > kSizedReplicated) in.extension(r - kSizedReplicated);
    }
    if (pi.multiple()) {
        ph.payload_length = in.take_typed(pi.payload_length_type & 3);
        ph.header_bytes = in.taken() - before;
    } else {
        ph.header_bytes = in.taken() - before;
        ph.payload_length = single_room - ph.header_bytes;
    }
    if (ph.object_size == 0) ph.object_size = ph.payload_length;
    return in.ok() ? LayoutFault::kNone : LayoutFault::kTruncated;
}

// The sub-payloads of a compressed payload: each a length byte and that
// many bytes, filling the payload exactly (the reader needs that to complete
// its object).
inline bool sub_payloads_fit(const uint8_t *data, uint64_t length) {
    uint64_t done = 0;
    while (done < length) {
        const uint64_t n = data[done];
        if (n > length - done - 1) return false;
        done += 1 + n;
    }
    return true;
}

// The verdict on a payload whose header was read: inside its media object
// (in 64 bits: a 32-bit sum could wrap round and pass), inside the
// `packet_left` bytes left of its packet behind the header, and, when its
// data is at hand (`data`, may be null), a compressed payload's
// sub-payloads filling it. The reader passes a payload that leaves its
// object; it reads none of one that runs past its packet.
inline LayoutFault payload_verdict(const PayloadHeader &ph, uint64_t packet_left, const uint8_t *data) {
    if (static_cast<uint64_t>(ph.object_offset) + ph.payload_length > ph.object_size) return LayoutFault::kOutsideObject;
    if (ph.payload_length > packet_left) return LayoutFault::kOutsidePacket;
    if (data != nullptr && ph.compressed() && !sub_payloads_fit(data, ph.payload_length))
        return LayoutFault::kSubPayloads;
    return LayoutFault::kNone;
}

// The one plausibility rule for a Media Object Size: an object cannot hold
// more bytes than the data that carries it (`data_bytes`: what the file
// holds behind its first data packet, and no more than the Data Object
// declares where it does), nor more than a packet's int size. The reader's
// assembly allocates no larger object; the repair takes a payload that
// declares one for damage.
inline bool media_object_size_plausible(uint32_t size, int64_t data_bytes) {
    return size <= 0x7FFFFFFFu && static_cast<int64_t>(size) <= data_bytes;
}

// A cursor over bytes in memory that are known to hold every field asked
// for (the reader's window when it holds the longest header).
class WindowCursor {
public:
    explicit WindowCursor(const uint8_t *p) : start_(p), p_(p) {}
    uint32_t take(uint32_t width) {
        uint32_t v = 0;
        switch (width) {
        case 1: v = p_[0]; break;
        case 2: v = static_cast<uint32_t>(load_le(p_, 2)); break;
        case 4: v = static_cast<uint32_t>(load_le(p_, 4)); break;
        default: break;
        }
        p_ += width;
        return v;
    }
    uint32_t take_typed(uint32_t t) {
        uint32_t v = 0;
        switch (t & 3) {
        case 1:
            v = p_[0];
            p_ += 1;
            break;
        case 2:
            v = static_cast<uint32_t>(load_le(p_, 2));
            p_ += 2;
            break;
        case 3:
            v = static_cast<uint32_t>(load_le(p_, 4));
            p_ += 4;
            break;
        default: break;
        }
        return v;
    }
    void skip(uint32_t n) { p_ += n; }
    void extension(uint32_t n) {
        extension_ = p_;
        p_ += n;
    }
    bool ok() const { return true; }
    uint32_t taken() const { return static_cast<uint32_t>(p_ - start_); }
    const uint8_t *at() const { return p_; }
    const uint8_t *extension_data() const { return extension_; }

private:
    const uint8_t *start_;
    const uint8_t *p_;
    const uint8_t *extension_ = nullptr;
};

// A cursor over `size` bytes in memory that may end before a field does:
// a field that does not fit reads as 0 and fails the cursor.
class BoundedCursor {
public:
    BoundedCursor(const uint8_t *p, size_t size, size_t at = 0) : p_(p), pos_(at), left_(size - at), start_(at) {}
    uint32_t take(uint32_t width) {
        // Once failed nothing is left: every later field fails too.
        if (width > left_) return fail();
        // Widths 0, 1, 2 and 4 only: each a load of its own, not a loop.
        const uint8_t *q = p_ + pos_;
        uint32_t v = 0;
        switch (width) {
        case 1: v = q[0]; break;
        case 2: v = q[0] | uint32_t{q[1]} << 8; break;
        case 4: v = q[0] | uint32_t{q[1]} << 8 | uint32_t{q[2]} << 16 | uint32_t{q[3]} << 24; break;
        default: break;
        }
        pos_ += width;
        left_ -= width;
        return v;
    }
    uint32_t take_typed(uint32_t t) { return take(kFieldBytes[t & 3]); }
    void skip(uint64_t n) {
        if (n > left_) {
            fail();
            return;
        }
        pos_ += static_cast<size_t>(n);
        left_ -= static_cast<size_t>(n);
    }
    void extension(uint32_t n) { skip(n); }
    bool ok() const { return !failed_; }
    uint32_t taken() const { return static_cast<uint32_t>(pos_ - start_); }
    size_t pos() const { return pos_; }
    // What is left behind pos (0 once a field failed).
    size_t left() const { return left_; }

private:
    uint32_t fail() {
        failed_ = true;
        left_ = 0;
        return 0;
    }

    const uint8_t *p_;
    size_t pos_;
    size_t left_;
    size_t start_;
    bool failed_ = false;
};

// What a SlackCursor may read behind the bytes it judges: the longest
// payload header, and a 4-byte load at its last byte.
constexpr size_t kCursorSlack = kLongestPayloadHeader + 4;

// A cursor over `size` bytes in memory behind which kCursorSlack more bytes
// may be read (their values are never used): each field is one 4-byte load,
// masked to its width, with no bound check of its own; the cursor fails when
// what it took ends beyond size. For a reader that starts every header
// inside the bytes, a header it takes is one BoundedCursor takes, with the
// same values, and one that does not fit fails both (the position it fails
// at differs: BoundedCursor stops at the first field that does not fit).
class SlackCursor {
public:
    SlackCursor(const uint8_t *p, size_t size) : p_(p), size_(size) {}
    uint32_t take(uint32_t width) {
        const uint8_t *q = p_ + pos_;
        const uint32_t v = q[0] | uint32_t{q[1]} << 8 | uint32_t{q[2]} << 16 | uint32_t{q[3]} << 24;
        pos_ += width;
        return v & static_cast<uint32_t>((uint64_t{1} << (8 * width)) - 1);
    }
    uint32_t take_typed(uint32_t t) { return take(kFieldBytes[t & 3]); }
    void skip(uint64_t n) { pos_ += n; }
    void extension(uint32_t n) { skip(n); }
    bool ok() const { return pos_ <= size_; }
    uint32_t taken() const { return static_cast<uint32_t>(pos_); }
    size_t pos() const { return static_cast<size_t>(pos_); }
    size_t left() const { return size_ - static_cast<size_t>(pos_); }

private:
    const uint8_t *p_;
    size_t size_;
    uint64_t pos_ = 0;
};

}  // namespace asfkit

#endif
