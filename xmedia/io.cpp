// The byte stream: the only code that calls a backend's read, write and seek.
// No buffering: every value read is one backend read, every skip one seek.
#include <asfkit/xmedia.h>

#include <cstdint>
#include <cstdio>

#include "xmedia/byte_order.h"

namespace {

// Backends report positions; a stream without seek cannot skip, seek or be
// measured, and every such request answers -1 instead of calling null.
int64_t backend_seek(xmedia_io_t *io, int64_t offset, int whence) {
    if (io->seek == nullptr) return -1;
    return io->seek(io, offset, whence);
}

// Reads exactly `width` bytes into buf; false on a short read (error is set,
// and the bytes that were there are consumed).
bool read_exact(xmedia_io_t *io, uint8_t *buf, int width) {
    return xmedia_io_read(io, buf, width) == width;
}

}  // namespace

namespace asfkit {

void skip_forward(xmedia_io_t *io, uint64_t n) {
    if (n <= static_cast<uint64_t>(INT32_MAX)) {
        xmedia_io_read(io, nullptr, static_cast<int>(n));
        return;
    }
    // Beyond what an int counts: relative moves of the 64-bit offset itself,
    // stopping at the first the backend refuses. Steps of 2 GiB would make a
    // skip of 2^61 bytes (a crafted size over a stream that cannot tell its
    // length) a billion backend calls.
    while (n > 0) {
        const uint64_t step = n > static_cast<uint64_t>(INT64_MAX) ? static_cast<uint64_t>(INT64_MAX) : n;
        if (backend_seek(io, static_cast<int64_t>(step), SEEK_CUR) < 0) return;
        n -= step;
    }
}

int64_t stream_position(xmedia_io_t *io) { return backend_seek(io, 0, SEEK_CUR); }

}  // namespace asfkit

extern "C" {

int xmedia_io_seekable(xmedia_io_t *io) { return io->seek != nullptr ? 1 : 0; }

int64_t xmedia_io_read(xmedia_io_t *io, void *buf, int size) {
    if (buf == nullptr) return backend_seek(io, static_cast<int64_t>(size), SEEK_CUR);
    int n = io->read(io, buf, size);
    io->error = (n != size) ? 1 : 0;
    return static_cast<int64_t>(n);
}

int xmedia_io_write(xmedia_io_t *io, const void *buf, int size) {
    int n = io->write(io, buf, size);
    io->error = (n != size) ? 1 : 0;
    return n;
}

int64_t xmedia_io_seek(xmedia_io_t *io, int64_t offset, int whence) {
    if (io->seek == nullptr) return -1;
    int64_t before = io->seek(io, 0, SEEK_CUR);
    int64_t after = io->seek(io, offset, whence);
    // A move to a new place other than 0 clears the short-transfer flag; a
    // seek that stays put (or lands on 0) leaves it as it was.
    if (after != before && after != 0) io->error = 0;
    return after;
}

int64_t xmedia_io_length(xmedia_io_t *io) {
    if (io->length != 0) return io->length;
    if (io->seek == nullptr) return -1;
    int64_t here = xmedia_io_seek(io, 0, SEEK_CUR);
    io->length = xmedia_io_seek(io, 0, SEEK_END);
    xmedia_io_seek(io, here, SEEK_SET);
    return io->length;
}

int xmedia_io_byte(xmedia_io_t *io) {
    uint8_t b = 0xFF;  // what a failed read yields
    xmedia_io_read(io, &b, 1);
    return b;
}

int xmedia_io_le16(xmedia_io_t *io) {
    uint8_t b[2];
    if (!read_exact(io, b, 2)) return -1;
    return static_cast<int>(asfkit::load_le(b, 2));
}

int xmedia_io_le24(xmedia_io_t *io) {
    uint8_t b[3];
    if (!read_exact(io, b, 3)) return -1;
    return static_cast<int>(asfkit::load_le(b, 3));
}

int xmedia_io_le32(xmedia_io_t *io) {
    uint8_t b[4];
    if (!read_exact(io, b, 4)) return -1;
    return static_cast<int>(static_cast<uint32_t>(asfkit::load_le(b, 4)));
}

int64_t xmedia_io_le64(xmedia_io_t *io) {
    uint8_t b[8];
    if (!read_exact(io, b, 8)) return -1;
    return static_cast<int64_t>(asfkit::load_le(b, 8));
}

}  // extern "C"
