// The buffered stream over a descriptor behind asf_file_io_open and
// asf_fd_io_open: one core, two openers that differ in who owns the
// descriptor.
#ifndef ASFKIT_XMEDIA_BUFFERED_IO_H
#define ASFKIT_XMEDIA_BUFFERED_IO_H

#include <asfkit/xmedia.h>

#include <cstdint>

#include "xmedia/truncate.h"

namespace asfkit {

// Read-ahead of the buffered streams. Measured over a full demux (median of
// 5-7 rounds, file in the page cache), time against 64 KiB: a 26 MB file of
// 512-byte packets 4 KiB 1.38x, 16 KiB 1.10x, 32 KiB 1.01x, 128 KiB to
// 1 MiB 1.01-1.03x; a 2.8 MB wmv2 file of 3200-byte packets 4 KiB 1.84x,
// 16 KiB 1.27x, 32 KiB 1.11x, 128 KiB to 1 MiB 1.05-1.16x.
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
