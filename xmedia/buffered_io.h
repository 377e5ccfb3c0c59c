// The buffered stream over a descriptor behind asf_file_io_open and
// asf_fd_io_open: one core, two openers that differ in who owns the
// descriptor.
#ifndef ASFKIT_XMEDIA_BUFFERED_IO_H
#define ASFKIT_XMEDIA_BUFFERED_IO_H

#include <asfkit/xmedia.h>

#include <cstdint>

#include "xmedia/truncate.h"

namespace asfkit {

// Read-ahead of the buffered streams (measured: a demux of 512- and
// 3200-byte packet files gains nothing from more).
constexpr int kReadAhead = 64 * 1024;

// A stream over fd whose position 0 is the descriptor's offset `origin`,
// with a read-ahead of `capacity` bytes. With owns_fd the stream closes the
// descriptor when it is closed, and also when this fails (null: no memory).
xmedia_io_t *buffered_open(int fd, bool owns_fd, int64_t origin, int capacity);
// Releases the stream (null: nothing), closing the descriptor if it owns it.
void buffered_close(xmedia_io_t *io);
// Shortens or extends the file of a buffered stream; Unsupported for any
// other stream.
TruncateResult buffered_truncate(xmedia_io_t *io, int64_t length);

}  // namespace asfkit

#endif
