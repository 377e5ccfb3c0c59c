// A byte stream over a source that can only be read once, in order: a pipe,
// an app's stream of unknown length. The header of a file is read more than
// once (the tag and picture readers go back to it), so the stream keeps the
// first bytes it reads, as many as it is told to; everything behind them is
// seen once, through a window.
#ifndef ASFKIT_XMEDIA_IN_ORDER_IO_H
#define ASFKIT_XMEDIA_IN_ORDER_IO_H

#include <asfkit/xmedia.h>

#include <cstdint>

namespace asfkit {

// Where the bytes come from.
struct SequentialReader {
    void *self;
    // Up to n of the next bytes into p; stops once at least `least` are in.
    // The count, 0 at the end, -1 when nothing could be read.
    int64_t (*read_next)(void *self, void *p, int64_t n, int64_t least);
    // Called with self when the stream is closed (null: nothing to do).
    void (*release)(void *self);
};

// A read-only stream over `reader` that keeps its first `keep` bytes, with a
// window of `capacity` bytes behind them that always holds at least the last
// capacity / 2 bytes read from the reader. Reads and seeks back into the
// kept bytes or the window are served from memory; a seek forward reads on when
// the next read comes, dropping what it passes over. A seek back to bytes no
// longer held fails (-1), and so does a seek from the end: the stream cannot
// tell its length. The stream owns the reader from here on (its release is
// called at the close, and on failure). Null when memory is exhausted.
xmedia_io_t *in_order_open(SequentialReader reader, int64_t keep, int capacity);
// The same over a pipe or socket read with read(2) (the descriptor stays
// the caller's and is not closed).
xmedia_io_t *in_order_open_fd(int fd, int64_t keep, int capacity);
// Keeps the first `keep` bytes from now on: fewer drops what lies beyond
// (unless the window still holds it); more keeps what the window still holds
// and what is read from now on. False when there is no memory for them.
bool in_order_keep(xmedia_io_t *io, int64_t keep);
// Releases the stream (null: nothing).
void in_order_close(xmedia_io_t *io);

}  // namespace asfkit

#endif
