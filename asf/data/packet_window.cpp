// The packet window's slow paths and its life cycle (asf/data/packet_window.h).
#include "asf/data/packet_window.h"

#include <algorithm>
#include <cstdio>

#include "asf/data/packet_input.h"
#include "xmedia/alloc.h"

namespace asfkit {

void window_leave(asf_context_t *ctx) {
    PacketWindow &w = window_of(ctx);
    if (!w.active) return;
    w.active = false;
    const int64_t here = w.base + w.at;
    // A relative skip of at most the window: one backend call, the error
    // flag untouched.
    if (here != w.real) xmedia_io_read(ctx->io, nullptr, static_cast<int>(here - w.real));
    w.real = here;
    w.real_known = true;
}

int64_t input_pos_slow(asf_context_t *ctx) { return stream_position(ctx->io); }

int64_t input_read_slow(asf_context_t *ctx, void *dst, int64_t n) {
    PacketWindow &w = window_of(ctx);
    int64_t served = 0;
    if (w.active) {
        // What the window holds, then the rest from the stream behind it.
        served = std::min<int64_t>(n, w.len - w.at);
        if (served > 0) std::memcpy(dst, w.data + w.at, static_cast<size_t>(served));
        w.at += static_cast<uint32_t>(served);
        window_leave(ctx);
    }
    int64_t got = xmedia_io_read(ctx->io, static_cast<uint8_t *>(dst) + served, static_cast<int>(n - served));
    // A transfer moves the stream by what it moved; a failed one may not say.
    if (got >= 0) w.real += got;
    else w.real_known = false;
    if (served == 0) return got;
    const int64_t total = served + (got > 0 ? got : 0);
    ctx->io->error = total != n ? 1 : 0;
    return total;
}

// Where a move left the stream, when it says.
void moved_to(PacketWindow &w, int64_t pos) {
    w.real = pos;
    w.real_known = pos >= 0;
}

void input_skip_slow(asf_context_t *ctx, int64_t n) {
    window_leave(ctx);
    PacketWindow &w = window_of(ctx);
    if (n > INT32_MAX) {
        skip_forward(ctx->io, static_cast<uint64_t>(n));  // in steps an int can count
        w.real_known = false;
        return;
    }
    moved_to(w, xmedia_io_read(ctx->io, nullptr, static_cast<int>(n)));
}

int64_t input_seek_slow(asf_context_t *ctx, int64_t off) {
    window_leave(ctx);
    const int64_t at = xmedia_io_seek(ctx->io, off, SEEK_CUR);
    moved_to(window_of(ctx), at);
    return at;
}

void window_refill(asf_context_t *ctx, uint32_t want) {
    PacketWindow &w = window_of(ctx);
    if (w.off) return;
    const int64_t p = w.active ? w.base + w.at : w.real_known ? w.real : input_pos_slow(ctx);
    window_leave(ctx);
    if (p < 0) return;  // a stream that cannot tell its position: read as it comes
    const uint32_t size = std::min(want, kWindowMax);
    xmedia_io_t *io = ctx->io;
    // The fill is not one of the reader's transfers: a short one (the end of
    // the file) shows only when the reader gets there.
    const int error = io->error;
    StreamView view;
    if (stream_view(io, size, kWindowMax, &view)) {
        io->error = error;
        w.data = view.data;
        w.generation = view.generation;
        w.viewing = true;
        w.base = p;
        w.len = static_cast<uint32_t>(view.size);
        w.at = 0;
        w.real = p;  // a view leaves the stream where it stood
        w.real_known = true;
        w.active = true;
        return;
    }
    w.viewing = false;
    if (w.cap < size) {
        mem_free(w.buf);
        w.cap = 0;
        w.buf = static_cast<uint8_t *>(mem_alloc(size));
        if (w.buf == nullptr) return;  // read field by field
        w.cap = size;
    }
    int64_t got = xmedia_io_read(io, w.buf, static_cast<int>(size));
    io->error = error;
    if (got < 0) got = 0;
    w.data = w.buf;
    w.base = p;
    w.len = static_cast<uint32_t>(got);
    w.at = 0;
    w.real = p + got;
    w.real_known = true;
    w.active = true;
}

void window_sync_slow(asf_context_t *ctx) {
    PacketWindow &w = window_of(ctx);
    const int64_t here = w.base + w.at;
    xmedia_io_read(ctx->io, nullptr, static_cast<int>(here - w.real));
    w.real = here;
}

void window_release(PacketWindow &w) {
    mem_free(w.buf);
    w.buf = nullptr;
    w.cap = 0;
    w.active = false;
}

}  // namespace asfkit
