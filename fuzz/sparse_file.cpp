/*
 * Serves a long virtual ASF file from a short input copy, patched according to a recipe decoded
 * from 24 bytes. The constructor runs plan(), which measures the copy's objects, then fixes the
 * virtual length and the segments that place the real bytes, and last overwrites size and count
 * fields in the copy. That order matters, since measuring relies on the sizes the input itself
 * declares. Afterwards only the read position changes: do_seek moves it, and do_read clips a
 * request to the length and has copy_out fill it from segments or filler.
 */
#include "sparse_file.h"

#include <asfkit/asf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "asf/guids.h"

namespace fuzz {

namespace {

// Goes from the last byte down, so the first ends up lowest: bytes 0x32 0x01 with n = 2 give
// 0x0132, or 306.
uint64_t get_le(const uint8_t *p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void put_le(uint8_t *p, int n, uint64_t v) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Asks for 24 bytes although a GUID has 16, so the 8-byte size behind a match can be read too.
bool is_guid(const std::vector<uint8_t> &b, size_t at, int row) {
    return at + 24 <= b.size() && std::memcmp(b.data() + at, asfkit::asf_guids[row].guid.bytes, 16) == 0;
}

// The Object Size at `at` when the object lies whole inside [at, end), else 0.
uint64_t object_size(const std::vector<uint8_t> &b, size_t at, size_t end) {
    if (at + 24 > end) return 0;
    // The check above keeps end - at from wrapping. Comparing with that difference, not adding
    // size to at, holds even for sizes near 2^64. The minimum of 24 makes each walk below move
    // forward.
    const uint64_t size = get_le(b.data() + at + 16, 8);
    return size >= 24 && size <= end - at ? size : 0;
}

constexpr int64_t kMaxLength = int64_t{1} << 40;

}  // namespace

// Bytes 6 and 7 stay zero and from() ignores them.
void Recipe::append_to(std::vector<uint8_t> &out) const {
    uint8_t b[kRecipeSize] = {flags, static_cast<uint8_t>(layout), length_choice, data_size_choice, count_choice,
                              index_choice};
    put_le(b + 8, 8, raw_a);
    put_le(b + 16, 8, raw_b);
    out.insert(out.end(), b, b + kRecipeSize);
}

// Accepts any 24 bytes: the layout is reduced modulo 3 (5 becomes IndexThenFill), and plan()
// reduces the choices to the length of each table.
Recipe Recipe::from(const uint8_t *b) {
    Recipe r;
    r.flags = b[0];
    r.layout = static_cast<Layout>(b[1] % 3);
    r.length_choice = b[2];
    r.data_size_choice = b[3];
    r.count_choice = b[4];
    r.index_choice = b[5];
    r.raw_a = get_le(b + 8, 8);
    r.raw_b = get_le(b + 16, 8);
    return r;
}

SparseFile::SparseFile(const uint8_t *file, size_t size, const Recipe &recipe) : bytes_(file, file + size) {
    plan(recipe);
    // The callbacks find their object through this pointer, so a SparseFile must stay at its
    // address while the stream is in use.
    io_.handle = this;
    io_.read = do_read;
    io_.write = do_write;
    io_.seek = do_seek;
}

void SparseFile::plan(const Recipe &r) {
    const size_t size = bytes_.size();
    // The input's own layout: Header Object, File Properties, Data Object,
    // the objects behind the data.
    size_t header_size = 0, fp = 0, data_pos = 0, data_end = size, index_pos = 0;
    uint32_t packet_size = 0;
    if (is_guid(bytes_, 0, ASF_Header_Object)) header_size = static_cast<size_t>(object_size(bytes_, 0, size));
    // Children start behind the Header Object's 30 fixed bytes, so fp == 0 can mean that none was
    // found. If there are several File Properties, the last one counts.
    for (size_t at = 30; header_size != 0 && at < header_size;) {
        const uint64_t child = object_size(bytes_, at, header_size);
        if (child == 0) break;
        if (is_guid(bytes_, at, ASF_File_Properties_Object) && child >= 104) {
            fp = at;
            packet_size = static_cast<uint32_t>(get_le(bytes_.data() + at + 96, 4));
        }
        at += static_cast<size_t>(child);
    }
    if (header_size != 0 && header_size + 50 <= size && is_guid(bytes_, header_size, ASF_Data_Object)) {
        data_pos = header_size;
        data_start_ = static_cast<int64_t>(data_pos + 50);
        // A declared size that does not fit leaves data_end at the end of the input: then there is
        // no tail and no index to find.
        const uint64_t declared = get_le(bytes_.data() + data_pos + 16, 8);
        if (declared >= 50 && declared <= size - data_pos) data_end = data_pos + static_cast<size_t>(declared);
        for (size_t at = data_end; at < size;) {
            const uint64_t obj = object_size(bytes_, at, size);
            if (obj == 0) break;
            if (is_guid(bytes_, at, ASF_Simple_Index_Object) && obj >= 56 && index_pos == 0) index_pos = at;
            at += static_cast<size_t>(obj);
        }
    }
    const size_t tail = size - data_end;

    // The file's length.
    const int64_t lengths[] = {static_cast<int64_t>(size),
                               (int64_t{1} << 31) - 1,
                               (int64_t{1} << 31) + 4093,
                               (int64_t{1} << 32) + 17,
                               1800000000,
                               int64_t{1} << 36,
                               kMaxLength,
                               static_cast<int64_t>(size) + static_cast<int64_t>(r.raw_b % kMaxLength)};
    // Never shorter than the input, so no real byte is cut off.
    length_ = std::max<int64_t>(lengths[r.length_choice % 8], static_cast<int64_t>(size));
    unknown_length_ = (r.flags & kUnknownLength) != 0;

    // Where the real bytes go, and the Data Object size that agrees with it.
    Layout layout = data_pos == 0 ? Layout::Prefix : r.layout;
    // With a tail and a length beyond the input, the tail moves up and leaves a gap, so the two
    // segments cannot overlap.
    if (layout == Layout::TailAtEnd && (tail == 0 || length_ == static_cast<int64_t>(size))) layout = Layout::Prefix;
    int64_t index_at = static_cast<int64_t>(index_pos);  // the index's virtual offset
    int64_t agreeing_data_size = length_ - static_cast<int64_t>(data_pos);
    switch (layout) {
    case Layout::Prefix:
        segments_.push_back({0, 0, size});
        break;
    case Layout::TailAtEnd:
        segments_.push_back({0, 0, data_end});
        segments_.push_back({length_ - static_cast<int64_t>(tail), data_end, tail});
        // The data now reaches up to the moved tail. With size 10000, data_pos 1000, data_end 9000
        // and length 1800000000, the 1000-byte tail starts at 1799999000 and the data size is
        // 1799998000.
        agreeing_data_size = length_ - static_cast<int64_t>(tail) - static_cast<int64_t>(data_pos);
        index_at = index_pos == 0 ? 0 : length_ - static_cast<int64_t>(size - index_pos);
        break;
    case Layout::IndexThenFill:
        segments_.push_back({0, 0, size});
        // The Data Object keeps its real extent here, so the objects behind it are still found
        // where it ends.
        agreeing_data_size = static_cast<int64_t>(data_end - data_pos);
        break;
    }
    // The filler: whole data packets of the input, continuing their grid.
    if ((r.flags & kTilePackets) != 0 && data_pos != 0 && packet_size != 0 && packet_size <= (1u << 20)) {
        const size_t room = data_end - static_cast<size_t>(data_start_);
        // Rounded down to whole packets: 10000 bytes of room and packets of 3200 give 9600. With
        // less than one packet it is 0, and copy_out falls back to zeros.
        tile_size_ = room / packet_size * packet_size;
        tile_from_ = static_cast<size_t>(data_start_);
        tile_origin_ = data_start_;
    }

    if (data_pos == 0) return;
    uint8_t *data = bytes_.data() + data_pos;
    uint64_t data_size = get_le(data + 16, 8);
    if ((r.flags & kBlowDataSize) != 0) {
        const uint64_t agree = static_cast<uint64_t>(agreeing_data_size);
        // Besides the size that matches the layout, these include one byte too many, the signed
        // and unsigned limits, and a value whose low 32 bits alone read as 50.
        const uint64_t sizes[] = {agree, UINT64_MAX, uint64_t{INT64_MAX}, agree + 1, (uint64_t{1} << 32) + 50, r.raw_a};
        data_size = sizes[r.data_size_choice % 6];
        put_le(data + 16, 8, data_size);
    }
    if ((r.flags & kBlowPacketCount) != 0) {
        // Uses the data size as just patched, so this step must follow that one. The guards avoid
        // a division by zero and a wrapping subtraction; 32050 bytes with packets of 3200 give 10.
        const uint64_t fitting = packet_size == 0 || data_size < 50 ? 0 : (data_size - 50) / packet_size;
        const uint64_t counts[] = {fitting, UINT32_MAX, UINT64_MAX, r.raw_a, uint64_t{1} << 31};
        const uint64_t count = counts[r.count_choice % 5];
        put_le(data + 40, 8, count);
        if (fp != 0) put_le(bytes_.data() + fp + 56, 8, count);
    }
    if ((r.flags & kBlowFileProps) != 0 && fp != 0) {
        put_le(bytes_.data() + fp + 40, 8, static_cast<uint64_t>(length_));
        // A raw value of zero becomes the largest signed value, so the patched duration is never
        // zero.
        const uint64_t duration = r.raw_b != 0 ? r.raw_b : uint64_t{INT64_MAX};
        put_le(bytes_.data() + fp + 64, 8, duration);  // Play Duration
        put_le(bytes_.data() + fp + 72, 8, duration);  // Send Duration
    }
    if (index_pos != 0) {
        uint8_t *index = bytes_.data() + index_pos;
        if ((r.flags & kTinyIndexInterval) != 0) put_le(index + 40, 8, 1);
        if ((r.flags & kBlowIndexCount) != 0) {
            // Entries take 6 bytes behind 56 fixed ones. This is how many fit between the index's
            // virtual offset and the end of the file: 800 bytes leave room for 124.
            const uint64_t to_end = static_cast<uint64_t>(length_ - index_at - 56) / 6;
            const uint64_t counts[] = {UINT32_MAX, 300000000, std::min<uint64_t>(to_end, UINT32_MAX), r.raw_a & UINT32_MAX};
            // The low two bits pick the count and bit 4 is separate: 6 picks the fitting count and
            // leaves the object's size alone.
            const uint64_t count = counts[r.index_choice % 4];
            put_le(index + 52, 4, count);
            // The object's size claims the entries too, unless the recipe
            // wants the two to disagree.
            if ((r.index_choice & 4) == 0) put_le(index + 16, 8, 56 + 6 * count);
        }
    }
}

// The caller must keep at + n within length_; past the end the gap would be empty and the loop
// would make no progress.
void SparseFile::copy_out(int64_t at, uint8_t *out, size_t n) const {
    while (n > 0) {
        // The segment holding `at`, or the next one.
        const Segment *next = nullptr;
        // Segments are in ascending order, so the first one ending beyond `at` either holds it or
        // follows the gap it lies in.
        for (const Segment &s : segments_) {
            if (at < s.at + static_cast<int64_t>(s.size)) {
                next = &s;
                break;
            }
        }
        if (next != nullptr && at >= next->at) {
            const size_t k = std::min(n, static_cast<size_t>(next->at + static_cast<int64_t>(next->size) - at));
            std::memcpy(out, bytes_.data() + next->from + static_cast<size_t>(at - next->at), k);
            at += static_cast<int64_t>(k);
            out += k;
            n -= k;
            continue;
        }
        const int64_t gap_end = next != nullptr ? next->at : length_;
        size_t k = std::min(n, static_cast<size_t>(gap_end - at));
        if (tile_size_ != 0) {
            // Counting from the first packet keeps the filler on the packet grid. With origin 1050
            // and a period of 9600, offset 20650 has phase 400, so at most 9200 bytes are copied
            // before the period starts again.
            const size_t phase = static_cast<size_t>((at - tile_origin_) % static_cast<int64_t>(tile_size_));
            k = std::min(k, tile_size_ - phase);
            std::memcpy(out, bytes_.data() + tile_from_ + phase, k);
        } else {
            std::memset(out, 0, k);
        }
        at += static_cast<int64_t>(k);
        out += k;
        n -= k;
    }
}

int SparseFile::do_read(xmedia_io_t *io, void *buf, int size) {
    auto *f = static_cast<SparseFile *>(io->handle);
    if (size < 0) return -1;
    // A seek may have gone past the end, where reads give 0 bytes as at the end itself.
    if (f->pos_ >= f->length_) return 0;
    const size_t n = static_cast<size_t>(std::min<int64_t>(size, f->length_ - f->pos_));
    f->copy_out(f->pos_, static_cast<uint8_t *>(buf), n);
    f->pos_ += static_cast<int64_t>(n);
    return static_cast<int>(n);
}

int SparseFile::do_write(xmedia_io_t *, const void *, int) { return -1; }

int64_t SparseFile::do_seek(xmedia_io_t *io, int64_t offset, int whence) {
    auto *f = static_cast<SparseFile *>(io->handle);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = f->pos_;
    } else if (whence == SEEK_END) {
        // Only seeking from the end fails; reads still stop at length_.
        if (f->unknown_length_) return -1;
        base = f->length_;
    } else if (whence != SEEK_SET) {
        return -1;
    }
    // Positions stay within [0, 2^62]: no overflow in the sums above.
    if (offset < -base || offset > (int64_t{1} << 62) - base) return -1;
    // Reached only after the checks, so a refused seek leaves the position as it was.
    f->pos_ = base + offset;
    return f->pos_;
}

}  // namespace fuzz
