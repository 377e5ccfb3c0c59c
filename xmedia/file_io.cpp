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
int path_status(const char *path, FileStatus *st) { return ::stat64(path, st); }
int fd_status(int fd, FileStatus *st) { return ::fstat64(fd, st); }
#else
using FileStatus = struct stat;
int path_status(const char *path, FileStatus *st) { return ::stat(path, st); }
int fd_status(int fd, FileStatus *st) { return ::fstat(fd, st); }
#endif

}  // namespace

extern "C" {

xmedia_io_t *asf_file_io_open(const char *path, int flags) {
    if (path == nullptr) return nullptr;
    // The stream reads by seeking: a FIFO or a socket cannot be read so, and
    // opening a FIFO blocks until a writer comes. They are refused before
    // the open, and once more on the descriptor in case the name changed in
    // between; devices open without waiting (O_NONBLOCK, cleared after).
    FileStatus st;
    if (path_status(path, &st) != 0) return nullptr;
    auto refused = [](const FileStatus &s) { return S_ISFIFO(s.st_mode) || S_ISSOCK(s.st_mode); };
    if (refused(st)) {
        errno = ENODEV;
        return nullptr;
    }
    // The descriptor is the library's own: it does not leak into programs
    // the caller starts.
    int fd = ::open(path, flags | O_LARGEFILE | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    if (fd_status(fd, &st) != 0 || refused(st)) {
        ::close(fd);
        errno = ENODEV;
        return nullptr;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return asfkit::buffered_open(fd, true, 0, asfkit::kReadAhead);
}

void asf_file_io_close(xmedia_io_t *io) { asfkit::buffered_close(io); }

}  // extern "C"
