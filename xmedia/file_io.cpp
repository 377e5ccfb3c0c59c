// The buffered file stream: a file opened by path, its descriptor owned and
// closed by the stream.
#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE 1
#endif

#include <asfkit/xmedia.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "xmedia/buffered_io.h"
#include "xmedia/sys_io.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace {

// The 64-bit status where the C library has both: on a 32-bit system the
// plain one fails (EOVERFLOW) for a file beyond 2 GiB.
#if defined(__ANDROID__) || defined(__GLIBC__)
using FileStatus = struct stat64;
int fd_status(int fd, FileStatus *st) { return ::fstat64(fd, st); }
#else
using FileStatus = struct stat;
int fd_status(int fd, FileStatus *st) { return ::fstat(fd, st); }
#endif

}  // namespace

extern "C" {

xmedia_io_t *asf_file_io_open(const char *path, int flags) {
    if (path == nullptr) return nullptr;
    // The stream reads by seeking: a FIFO or a socket cannot be read so. An
    // open with O_NONBLOCK does not wait for a FIFO's writer (nor for a
    // device), and the descriptor's status refuses what it opened; the
    // flag means nothing for a regular file, and is cleared for anything
    // else. One path walk, one status: a header-only open of a music file
    // is a few system calls in all.
    // The descriptor is the library's own: it does not leak into programs
    // the caller starts.
    int fd = ::open(path, flags | O_LARGEFILE | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    FileStatus st;
    if (fd_status(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        ::close(fd);
        errno = ENODEV;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Held while open: an asfkit in-place edit of the file waits for it,
    // and a file such an edit is rewriting now is not read (EBUSY).
    else if (!asfkit::sys_lock_for_reading(fd)) {
        ::close(fd);
        errno = EBUSY;
        return nullptr;
    }
    xmedia_io_t *io = asfkit::buffered_open(fd, true, 0, asfkit::kReadAhead);
    // The length the status told, as xmedia_io_length would measure it:
    // the open pays the file's one status call.
    if (io != nullptr && S_ISREG(st.st_mode) && st.st_size > 0) io->length = static_cast<int64_t>(st.st_size);
    return io;
}

void asf_file_io_close(xmedia_io_t *io) { asfkit::buffered_close(io); }

}  // extern "C"
