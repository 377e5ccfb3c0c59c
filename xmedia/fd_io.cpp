// The buffered stream over a descriptor the caller keeps (as an Android
// ParcelFileDescriptor gives it): never closed here, its offset never moved.
#include <asfkit/xmedia.h>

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

void asf_fd_io_close(xmedia_io_t *io) { asfkit::buffered_close(io); }

}  // extern "C"
