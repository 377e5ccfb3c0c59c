// The memory stream: reads the caller's bytes in place, without a copy.
// Read-only: every write fails, so the header editor refuses it before it
// changes anything.
#include <asfkit/xmedia.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "xmedia/alloc.h"
#include "xmedia/stream_view.h"

namespace {

struct MemoryStream {
    const uint8_t *data;
    int64_t size;
    int64_t pos;  // may lie beyond size, as a file position may
};

struct Block {
    xmedia_io_t io;
    MemoryStream mem;
};

MemoryStream &state(xmedia_io_t *io) { return *static_cast<MemoryStream *>(io->handle); }

int memory_read(xmedia_io_t *io, void *buf, int size) {
    if (size < 0) return -1;
    MemoryStream &m = state(io);
    if (size == 0 || m.pos >= m.size) return 0;
    int64_t n = m.size - m.pos < size ? m.size - m.pos : size;
    std::memcpy(buf, m.data + m.pos, static_cast<size_t>(n));
    m.pos += n;
    return static_cast<int>(n);
}

int memory_write(xmedia_io_t *, const void *, int) { return -1; }

int64_t memory_seek(xmedia_io_t *io, int64_t offset, int whence) {
    MemoryStream &m = state(io);
    // The position query that every xmedia_io_seek makes first.
    if (offset == 0 && whence == SEEK_CUR) return m.pos;
    int64_t from;
    switch (whence) {
        case SEEK_SET: from = 0; break;
        case SEEK_CUR: from = m.pos; break;
        case SEEK_END: from = m.size; break;
        default: return -1;
    }
    if ((offset > 0 && from > INT64_MAX - offset) || (offset < 0 && from < -offset)) return -1;
    m.pos = from + offset;
    return m.pos;
}

}  // namespace

namespace asfkit {

// The caller's bytes never move under the stream: one generation for ever.
bool memory_view(xmedia_io_t *io, int64_t most, StreamView *out) {
    if (io == nullptr || io->read != memory_read || most <= 0) return false;
    const MemoryStream &m = state(io);
    if (m.pos < 0 || m.pos >= m.size) return false;
    out->data = m.data + m.pos;
    out->size = m.size - m.pos < most ? m.size - m.pos : most;
    out->generation = 1;
    return true;
}

uint64_t memory_generation(xmedia_io_t *io) { return io != nullptr && io->read == memory_read ? 1 : 0; }

}  // namespace asfkit

extern "C" {

xmedia_io_t *asf_memory_io_open(const void *data, int64_t size) {
    if (size < 0 || (data == nullptr && size > 0)) return nullptr;
    void *mem = asfkit::mem_alloc(sizeof(Block));
    if (mem == nullptr) return nullptr;
    Block *b = new (mem) Block{};
    b->mem = MemoryStream{static_cast<const uint8_t *>(data), size, 0};
    b->io.handle = &b->mem;
    b->io.read = memory_read;
    b->io.write = memory_write;
    b->io.seek = memory_seek;
    return &b->io;
}

void asf_memory_io_close(xmedia_io_t *io) { asfkit::mem_free(io); }

}  // extern "C"
