// Reads of the packet reader and the assembly, served from the packet window
// (asf/packet_window.h) with the byte stream's own rules: a transfer sets the
// error flag when it moves fewer bytes than asked, a failed value read
// yields -1 (a byte 255), a skip leaves the flag alone, and a relative seek
// to a new place other than 0 clears it.
#ifndef ASFKIT_ASF_PACKET_INPUT_H
#define ASFKIT_ASF_PACKET_INPUT_H

#include <asfkit/asf.h>

#include <cstdint>
#include <cstring>

#include "asf/context_state.h"
#include "xmedia/byte_order.h"

namespace asfkit {

inline PacketWindow &window_of(asf_context_t *ctx) { return context_state(ctx)->window; }

// Slow paths (packet_window.cpp): the request reaches outside the window,
// which is left for the byte stream.
int64_t input_read_slow(asf_context_t *ctx, void *dst, int64_t n);
void input_skip_slow(asf_context_t *ctx, int64_t n);
int64_t input_seek_slow(asf_context_t *ctx, int64_t off);
int64_t input_pos_slow(asf_context_t *ctx);

// Puts the byte stream where the reader stands, and leaves the window.
void window_leave(asf_context_t *ctx);
void window_refill(asf_context_t *ctx, uint32_t want);
void window_sync_slow(asf_context_t *ctx);

// Makes the window hold `want` bytes from the reader's position (or as many
// as the file has there) unless it already does.
inline void window_fill(asf_context_t *ctx, uint32_t want) {
    const PacketWindow &w = window_of(ctx);
    if (w.active && want <= w.len - w.at) return;
    window_refill(ctx, want);
}
// asf_parse's entry: the window is kept only when the stream still stands
// at p, where the last call left it.
inline void window_check(asf_context_t *ctx, int64_t p) {
    PacketWindow &w = window_of(ctx);
    if (w.active && p != w.real) w.active = false;
}
// asf_parse's exit: the stream is put where the reader stands.
inline void window_sync(asf_context_t *ctx) {
    const PacketWindow &w = window_of(ctx);
    if (w.active && w.base + w.at != w.real) window_sync_slow(ctx);
}
// asf_reset: the window is forgotten (the stream already stands where the
// reader does: every asf_parse ends with window_sync).
inline void window_drop(asf_context_t *ctx) { window_of(ctx).active = false; }
// Releases the buffer (asf_destroy).
void window_release(PacketWindow &w);

inline int64_t input_pos(asf_context_t *ctx) {
    const PacketWindow &w = window_of(ctx);
    if (w.active) return w.base + w.at;
    return input_pos_slow(ctx);
}

inline int64_t input_read(asf_context_t *ctx, void *dst, uint32_t n) {
    PacketWindow &w = window_of(ctx);
    if (w.active && n <= w.len - w.at) {
        if (n != 0) std::memcpy(dst, w.buf + w.at, n);
        w.at += n;
        ctx->io->error = 0;
        return n;
    }
    return input_read_slow(ctx, dst, n);
}

inline void input_skip(asf_context_t *ctx, int64_t n) {
    PacketWindow &w = window_of(ctx);
    if (w.active && n >= -static_cast<int64_t>(w.at) && n <= static_cast<int64_t>(w.len - w.at)) {
        w.at = static_cast<uint32_t>(static_cast<int64_t>(w.at) + n);
        return;
    }
    input_skip_slow(ctx, n);
}

inline int64_t input_seek_cur(asf_context_t *ctx, int64_t off) {
    PacketWindow &w = window_of(ctx);
    if (w.active && off >= -static_cast<int64_t>(w.at) && off <= static_cast<int64_t>(w.len - w.at)) {
        const int64_t before = w.base + w.at;
        const int64_t after = before + off;
        if (after != before && after != 0) ctx->io->error = 0;
        w.at = static_cast<uint32_t>(static_cast<int64_t>(w.at) + off);
        return after;
    }
    return input_seek_slow(ctx, off);
}

inline int input_byte(asf_context_t *ctx) {
    PacketWindow &w = window_of(ctx);
    if (w.active && w.at < w.len) {
        ctx->io->error = 0;
        return w.buf[w.at++];
    }
    uint8_t b = 0xFF;
    input_read_slow(ctx, &b, 1);
    return b;
}

// A little-endian value of `width` bytes; -1 when they are not all there.
inline int64_t input_le(asf_context_t *ctx, int width) {
    PacketWindow &w = window_of(ctx);
    if (w.active && static_cast<uint32_t>(width) <= w.len - w.at) {
        const uint64_t v = load_le(w.buf + w.at, width);
        w.at += static_cast<uint32_t>(width);
        ctx->io->error = 0;
        return static_cast<int64_t>(v);
    }
    uint8_t b[8];
    if (input_read_slow(ctx, b, width) != width) return -1;
    return static_cast<int64_t>(load_le(b, width));
}

inline int input_le16(asf_context_t *ctx) { return static_cast<int>(input_le(ctx, 2)); }
inline int input_le32(asf_context_t *ctx) {
    const int64_t v = input_le(ctx, 4);
    return v < 0 ? -1 : static_cast<int>(static_cast<uint32_t>(v));
}

}  // namespace asfkit

#endif
