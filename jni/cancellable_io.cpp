#include "jni/cancellable_io.h"

namespace asfkit {

namespace {

CancellableIo *of(xmedia_io_t *io) { return static_cast<CancellableIo *>(io->handle); }

int cancellable_read(xmedia_io_t *io, void *buf, int size) {
    CancellableIo *c = of(io);
    const int got = is_cancelled(c) ? -1 : c->inner->read(c->inner, buf, size);
    if (got < size) ++c->short_reads;
    return got;
}

int cancellable_write(xmedia_io_t *io, const void *buf, int size) {
    CancellableIo *c = of(io);
    // An inner stream without a write function fails here rather than through a null call.
    if (is_cancelled(c) || c->inner->write == nullptr) return -1;
    return c->inner->write(c->inner, buf, size);
}

int64_t cancellable_seek(xmedia_io_t *io, int64_t offset, int whence) {
    CancellableIo *c = of(io);
    if (is_cancelled(c)) return -1;
    return c->inner->seek(c->inner, offset, whence);
}

}  // namespace

void cancellable_io_init(CancellableIo *c, xmedia_io_t *inner) {
    c->io = xmedia_io_t{};
    c->io.handle = c;
    c->io.read = cancellable_read;
    c->io.write = cancellable_write;
    // A backend that cannot seek stays one that cannot.
    c->io.seek = inner->seek != nullptr ? cancellable_seek : nullptr;
    // The length the inner stream already knows (a file's, from its open)
    // is this one's too: measuring it again would cost a system call.
    c->io.length = inner->length;
    c->inner = inner;
    c->cancelled.store(false, std::memory_order_relaxed);
    c->short_reads = 0;
}

}  // namespace asfkit
