// The buffered streams over a descriptor the caller keeps (as an Android
// ParcelFileDescriptor or AssetFileDescriptor gives it): never closed here,
// its offset never moved.
#include <asfkit/xmedia.h>

#include <cerrno>
#include <cstdint>

#include "xmedia/buffered_io.h"
#include "xmedia/sys_io.h"

extern "C" {

xmedia_io_t *asf_fd_io_open(int fd, int flags) {
    if (fd < 0 || (flags & ~ASF_FD_IO_FROM_CURRENT) != 0) return nullptr;
    // Positioned transfers need a descriptor that has an offset: a pipe or a
    // socket is refused here rather than failing at the first read.
    int64_t here = asfkit::sys_offset(fd);
    if (here < 0) return nullptr;
    int64_t origin = (flags & ASF_FD_IO_FROM_CURRENT) != 0 ? here : 0;
    return asfkit::buffered_open(fd, false, origin, asfkit::kReadAhead);
}

xmedia_io_t *asf_fd_io_open_range(int fd, int64_t offset, int64_t length, int flags) {
    if (fd < 0 || offset < 0 || length < -1 || flags != 0 || (length > 0 && offset > INT64_MAX - length)) {
        errno = fd < 0 ? EBADF : EINVAL;
        return nullptr;
    }
    if (asfkit::sys_offset(fd) < 0) return nullptr;  // errno: ESPIPE for a pipe
    xmedia_io_t *io = asfkit::buffered_open_range(fd, offset, length, asfkit::kReadAhead);
    if (io == nullptr) errno = ENOMEM;
    return io;
}

void asf_fd_io_close(xmedia_io_t *io) { asfkit::buffered_close(io); }

}  // extern "C"
