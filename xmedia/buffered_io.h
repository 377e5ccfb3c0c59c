// The buffered stream behind asf_file_io_open, asf_fd_io_open and
// asf_fd_io_open_range, and behind the Java entry's sources of known length:
// one core, openers that differ in where the bytes come from (a descriptor,
// or a caller's positioned reader), who owns the descriptor, and which part
// of it the stream shows.
#ifndef ASFKIT_XMEDIA_BUFFERED_IO_H
#define ASFKIT_XMEDIA_BUFFERED_IO_H

#include <asfkit/xmedia.h>

#include <cstdint>

#include "xmedia/truncate.h"

namespace asfkit {

// Read-ahead of the buffered streams: twice the packet reader's largest
// window (64 KiB), so that a window is one copy out of the read-ahead rather
// than a system call of its own. Measured over full demuxes (medians of 15
// rounds, sides alternating, files in the page cache; the machine was busy,
// so only differences of several percent count): a 76 MB wmv2 file of
// 3200-byte packets 64 KiB 25-30 ms, 128 KiB 19-22 ms, 256 KiB 19-23 ms,
// the memory stream 14-15 ms; a 2.8 MB one 1.26-1.35, 1.10-1.19, 1.06-1.08,
// 0.96-1.01 ms; a 26 MB wmav2 file of 512-byte packets within 5 % from
// 64 KiB up. Before the packet reader read windows (one transfer per value),
// 4 KiB cost 1.4-1.8x and 16 KiB 1.1-1.3x of 64 KiB.
constexpr int kReadAhead = 128 * 1024;

// A stream over fd whose position 0 is the descriptor's offset `origin`,
// with a read-ahead of `capacity` bytes. With owns_fd the stream closes the
// descriptor when it is closed, and also when this fails (null: no memory).
xmedia_io_t *buffered_open(int fd, bool owns_fd, int64_t origin, int capacity);
// A read-only stream over the `length` bytes of fd from its offset `origin`
// on (length -1: up to the end of the file). The descriptor stays the
// caller's. Null when memory is exhausted.
xmedia_io_t *buffered_open_range(int fd, int64_t origin, int64_t length, int capacity);

// Where the bytes of a stream that is not over a descriptor come from.
struct PositionedReader {
    void *self;
    // Up to n bytes at `at` into p; stops once at least `least` are in (as
    // sys_pread). The count, 0 at the end, -1 when nothing could be read.
    int64_t (*read_at)(void *self, void *p, int64_t n, int64_t at, int64_t least);
    // Called with self when the stream is closed (null: nothing to do).
    void (*release)(void *self);
};
// A read-only stream of `length` bytes (known, 0 or more) read through
// `reader`, buffered as the descriptor streams are; the stream owns the
// reader from here on (its release is called at the close, and on failure).
// Null when memory is exhausted.
xmedia_io_t *buffered_open_reader(PositionedReader reader, int64_t length, int capacity);

// Tells a buffered stream that the reader will next read about `bytes` from
// stream position `at` on (the key seek: the key object it found), so that
// the fill that serves them is one transfer of that size (at most the
// read-ahead) rather than small fills doubling up to it, or, where the
// window already holds their start, one of the rest (the growth of later
// fills goes on from the larger of the two). Any other stream, or a first
// read elsewhere, ignores it.
void buffered_expect(xmedia_io_t *io, int64_t at, int64_t bytes);

// Reads up to n bytes at stream position `at` into buf (at least `least`
// unless the stream ends first) beside the read-ahead: the window, its
// growth and the position stay as they were (the key seek's walk, which
// reads packets before the one the reader reads next). The count, 0 at the
// end, -1 on failure, -2 for a stream that is not a buffered one.
int64_t buffered_read_aside(xmedia_io_t *io, void *buf, int64_t n, int64_t at, int64_t least);
// The first hole of the file at or after stream position pos (a run the
// file system stores no blocks for, which reads as zeros), as [*from, *to)
// in stream positions (*to: the stream's end, INT64_MAX for a stream up to
// the file's own end, when the hole runs to the end of the file), asked of
// the file system (SEEK_HOLE, SEEK_DATA) through a description whose offset
// is the stream's own: its descriptor when it owns it (or
// buffered_offset_free names it), else the readers' lock's description.
// False when there is none or it cannot tell, and for any other stream.
bool buffered_hole(xmedia_io_t *io, int64_t pos, int64_t *from, int64_t *to);
// Tells a stream over a descriptor it does not own that the descriptor's
// offset is nobody else's either (the repair's own descriptor), so that
// buffered_hole may move it.
void buffered_offset_free(xmedia_io_t *io);

// The stream keeps lock_fd (sys_reader_lock) open until it is closed: the
// readers' lock held for as long as the stream reads. Null io: lock_fd is
// closed.
void buffered_hold_lock(xmedia_io_t *io, int lock_fd);
// Releases the stream (null: nothing), closing the descriptor if it owns it.
void buffered_close(xmedia_io_t *io);
// Shortens or extends the file of a writable buffered stream; Unsupported for
// any other stream.
TruncateResult buffered_truncate(xmedia_io_t *io, int64_t length);

}  // namespace asfkit

#endif
