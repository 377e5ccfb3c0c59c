// The bounded object view: the one place that decides what a handler may
// read. An object costs exactly its declared size; reading past its end
// fails the object and whatever encloses it up to the read's reach.
#include "asf/object_reader.h"

#include <cstdio>
#include <cstring>

#include "xmedia/byte_order.h"

namespace asfkit {

ObjectReader::ObjectReader(Cursor &cursor, int64_t start, int64_t size)
    : cursor_(cursor), parent_(nullptr), end_(start + (size > 0 ? size : 0)) {}

ObjectReader::ObjectReader(ObjectReader &parent, int64_t start, int64_t size)
    : cursor_(parent.cursor_), parent_(&parent), end_(start + size) {}

void ObjectReader::refuse(int64_t reach) {
    overrun_ = true;
    if (parent_ != nullptr && reach > parent_->end_) parent_->refuse(reach);
}

bool ObjectReader::take(int64_t n) {
    if (!overrun_ && n >= 0 && n <= remaining()) return true;
    // The reach saturates: a negative or huge n runs past every end.
    int64_t reach = (n < 0 || n > INT64_MAX - cursor_.pos) ? INT64_MAX : cursor_.pos + n;
    refuse(reach);
    return false;
}

int ObjectReader::u8() {
    if (!take(1)) return 255;
    cursor_.pos += 1;
    int v = xmedia_io_byte(cursor_.io);
    note_transfer();
    return v;
}

int ObjectReader::le16() {
    if (!take(2)) return -1;
    cursor_.pos += 2;
    int v = xmedia_io_le16(cursor_.io);
    note_transfer();
    return v;
}

uint32_t ObjectReader::le32() {
    if (!take(4)) return 0xFFFFFFFFu;
    cursor_.pos += 4;
    auto v = static_cast<uint32_t>(xmedia_io_le32(cursor_.io));
    note_transfer();
    return v;
}

int64_t ObjectReader::le64() {
    if (!take(8)) return -1;
    cursor_.pos += 8;
    int64_t v = xmedia_io_le64(cursor_.io);
    note_transfer();
    return v;
}

void ObjectReader::guid(asf_guid_t *g) {
    if (!take(16)) {
        std::memset(g->bytes, 0xFF, sizeof g->bytes);
        return;
    }
    cursor_.pos += 16;
    asf_get_guid(cursor_.io, g);
    note_transfer();
}

bool ObjectReader::read(void *buf, int n) {
    if (!take(n)) return false;
    cursor_.pos += n;
    bool whole = xmedia_io_read(cursor_.io, buf, n) == n;
    if (!whole) io_failed_ = true;
    return whole;
}

bool ObjectReader::skip(int64_t n) {
    if (!take(n)) return false;
    cursor_.pos += n;
    // Objects inside a header are far below 2 GiB, but a run of the walk
    // need not be.
    skip_forward(cursor_.io, static_cast<uint64_t>(n));
    return true;
}

void ObjectReader::seek_to(int64_t pos) {
    cursor_.pos = pos;
    xmedia_io_seek(cursor_.io, pos, SEEK_SET);
}

void ObjectReader::skip_to_end() {
    if (cursor_.pos < end_) skip(end_ - cursor_.pos);
}

void ObjectReader::resync() {
    int64_t real = xmedia_io_seek(cursor_.io, 0, SEEK_CUR);
    if (real < 0) return;
    cursor_.pos = real;
    if (real > end_) refuse(real);
}

}  // namespace asfkit
