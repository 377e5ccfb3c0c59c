// The buffered streams over a descriptor the caller keeps (as an Android
// ParcelFileDescriptor or AssetFileDescriptor gives it): never closed here,
// its offset never moved.
#include <asfkit/xmedia.h>

#include <cerrno>
#include <cstdint>

#include "xmedia/buffered_io.h"
#include "xmedia/sys_io.h"

namespace {

constexpr int kRewritten = -2;

// The readers' lock, as the path opener holds it, on a description of the
// library's own (the caller's keeps no lock of ours): its descriptor, -1
// when there is none to take (no /proc, not a regular file), kRewritten
// (errno EBUSY) when an asfkit in-place edit is rewriting the file now.
int reader_lock(int fd) {
    int lock = asfkit::sys_reader_lock(fd);
    return lock < 0 && errno == EBUSY ? kRewritten : lock;
}

}  // namespace

extern "C" {

xmedia_io_t *asf_fd_io_open(int fd, int flags) {
    if (fd < 0 || (flags & ~ASF_FD_IO_FROM_CURRENT) != 0) return nullptr;
    // Positioned transfers need a descriptor that has an offset: a pipe or a
    // socket is refused here rather than failing at the first read.
    int64_t here = asfkit::sys_offset(fd);
    if (here < 0) return nullptr;
    int64_t origin = (flags & ASF_FD_IO_FROM_CURRENT) != 0 ? here : 0;
    int lock = reader_lock(fd);
    if (lock == kRewritten) return nullptr;
    xmedia_io_t *io = asfkit::buffered_open(fd, false, origin, asfkit::kReadAhead);
    asfkit::buffered_hold_lock(io, lock);
    return io;
}

xmedia_io_t *asf_fd_io_open_range(int fd, int64_t offset, int64_t length, int flags) {
    if (fd < 0 || offset < 0 || length < -1 || flags != 0 || (length > 0 && offset > INT64_MAX - length)) {
        errno = fd < 0 ? EBADF : EINVAL;
        return nullptr;
    }
    if (asfkit::sys_offset(fd) < 0) return nullptr;  // errno: ESPIPE for a pipe
    int lock = reader_lock(fd);
    if (lock == kRewritten) return nullptr;
    xmedia_io_t *io = asfkit::buffered_open_range(fd, offset, length, asfkit::kReadAhead);
    if (io == nullptr) errno = ENOMEM;
    asfkit::buffered_hold_lock(io, lock);
    return io;
}

void asf_fd_io_close(xmedia_io_t *io) { asfkit::buffered_close(io); }

}  // extern "C"
