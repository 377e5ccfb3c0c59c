// A look at a stream's next bytes where they already lie in memory (the
// read-ahead of a buffered stream, the caller's block of a memory stream),
// so that a reader parses them in place instead of copying them out first.
#ifndef ASFKIT_XMEDIA_STREAM_VIEW_H
#define ASFKIT_XMEDIA_STREAM_VIEW_H

#include <asfkit/xmedia.h>

#include <cstdint>

namespace asfkit {

struct StreamView {
    const uint8_t *data;  // the bytes from the stream's position on
    int64_t size;         // how many (fewer than asked only where the stream ends)
    // Changes whenever the bytes a view showed may no longer lie there (a
    // fill of the read-ahead, a write, a truncation): a view is valid while
    // stream_generation still gives its generation.
    uint64_t generation;
};

// Up to `most` bytes from the position on, at least `least` unless the
// stream ends first; a buffered stream fills its read-ahead for them as a
// read would. The position does not move. False for a stream that holds no
// bytes in memory (the caller reads them as before) or when nothing could
// be read.
bool buffered_view(xmedia_io_t *io, int64_t least, int64_t most, StreamView *out);
bool memory_view(xmedia_io_t *io, int64_t most, StreamView *out);
inline bool stream_view(xmedia_io_t *io, int64_t least, int64_t most, StreamView *out) {
    return buffered_view(io, least, most, out) || memory_view(io, most, out);
}

// The stream's generation (see StreamView); 0 for a stream that lends no views.
uint64_t buffered_generation(xmedia_io_t *io);
uint64_t memory_generation(xmedia_io_t *io);
inline uint64_t stream_generation(xmedia_io_t *io) {
    const uint64_t g = buffered_generation(io);
    return g != 0 ? g : memory_generation(io);
}

}  // namespace asfkit

#endif
