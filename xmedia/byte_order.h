// What the library's readers and writers share beside the exported byte
// stream: little-endian values in memory (file integers are little-endian
// whatever the host), and skips beyond the int count of one xmedia_io_read.
#ifndef ASFKIT_XMEDIA_BYTE_ORDER_H
#define ASFKIT_XMEDIA_BYTE_ORDER_H

#include <asfkit/xmedia.h>

#include <cstdint>

namespace asfkit {

// The value of `width` (1 to 8) bytes at p, least significant first.
inline uint64_t load_le(const uint8_t *p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The low `width` (1 to 8) bytes of v at p, least significant first.
inline void store_le(uint8_t *p, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Moves the stream n bytes on: one skip up to INT32_MAX, beyond it relative
// moves of the 64-bit count.
void skip_forward(xmedia_io_t *io, uint64_t n);

// The stream's position from one call of the backend's seek (xmedia_io_seek
// makes two, before and after, which a mere query does not need); -1 for a
// stream that cannot seek. For the packet reader, which asks at every call.
int64_t stream_position(xmedia_io_t *io);

}  // namespace asfkit

#endif
