// Reads of the packet reader and the assembly, served from the packet window
// (asf/data/packet_window.h) with the byte stream's own rules: a transfer sets the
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
#include "xmedia/stream_view.h"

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
// Refills the window from the reader's position with `size` bytes (or as
// many as the file has there).
void window_refill(asf_context_t *ctx, uint32_t size);
void window_sync_slow(asf_context_t *ctx);

// How much a refill takes, by the packet size.
inline uint32_t fill_size(const asf_context_t *ctx) {
    const uint32_t packet = ctx->max_packet_size;
    if (packet > kLargePacket) return kHeaderFill;
    return packet < kWindowMin ? kWindowMin : packet;
}

// A packet start: the window holds the packet (small packets) or the bytes
// where its headers are (large ones), unless it already does.
inline void window_fill(asf_context_t *ctx) {
    const PacketWindow &w = window_of(ctx);
    const uint32_t need = ctx->max_packet_size > kLargePacket ? kHeaderSpan : ctx->max_packet_size;
    if (w.active && need <= w.len - w.at) return;
    window_refill(ctx, fill_size(ctx));
}
// Inside asf_parse, before a header: the window holds n bytes from the
// reader's position unless the file ends sooner (a refill after media data
// was read straight into its object).
inline void window_ensure(asf_context_t *ctx, uint32_t n) {
    const PacketWindow &w = window_of(ctx);
    if (!w.in_parse || (w.active && n <= w.len - w.at)) return;
    window_refill(ctx, fill_size(ctx));
}
// asf_parse's entry: the window is kept only when the stream still stands
// at p, where the last call left it.
inline void window_check(asf_context_t *ctx, int64_t p) {
    PacketWindow &w = window_of(ctx);
    // A view is kept only while the stream's bytes still lie where it saw
    // them (another reader of the stream between two calls refills it).
    if (w.active && (p != w.real || (w.viewing && stream_generation(ctx->io) != w.generation))) w.active = false;
    w.real = p;
    w.real_known = p >= 0;
    w.in_parse = true;
}
// asf_parse's exit: the stream is put where the reader stands.
inline void window_sync(asf_context_t *ctx) {
    PacketWindow &w = window_of(ctx);
    w.in_parse = false;
    if (w.active && w.base + w.at != w.real) window_sync_slow(ctx);
}
// asf_reset: the window is forgotten (the stream already stands where the
// reader does: every asf_parse ends with window_sync).
inline void window_drop(asf_context_t *ctx) {
    PacketWindow &w = window_of(ctx);
    w.active = false;
    w.real_known = false;
}
// Releases the buffer (asf_destroy).
void window_release(PacketWindow &w);

inline int64_t input_pos(asf_context_t *ctx) {
    const PacketWindow &w = window_of(ctx);
    if (w.active) return w.base + w.at;
    if (w.real_known && w.in_parse) return w.real;
    return input_pos_slow(ctx);
}

inline int64_t input_read(asf_context_t *ctx, void *dst, uint32_t n) {
    PacketWindow &w = window_of(ctx);
    if (w.active && n <= w.len - w.at) {
        if (n != 0) std::memcpy(dst, w.data + w.at, n);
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
        return w.data[w.at++];
    }
    uint8_t b = 0xFF;
    input_read_slow(ctx, &b, 1);
    return b;
}

// A little-endian value of `width` bytes; -1 when they are not all there.
inline int64_t input_le(asf_context_t *ctx, int width) {
    PacketWindow &w = window_of(ctx);
    if (w.active && static_cast<uint32_t>(width) <= w.len - w.at) {
        const uint64_t v = load_le(w.data + w.at, width);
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
