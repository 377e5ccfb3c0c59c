// The buffered file stream: a file opened by path, its descriptor owned and
// closed by the stream.
#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE 1
#endif

#include <asfkit/xmedia.h>

#include <fcntl.h>

#include "xmedia/buffered_io.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

extern "C" {

xmedia_io_t *asf_file_io_open(const char *path, int flags) {
    if (path == nullptr) return nullptr;
    // The descriptor is the library's own: it does not leak into programs
    // the caller starts.
    int fd = ::open(path, flags | O_LARGEFILE | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return asfkit::buffered_open(fd, true, 0, asfkit::kReadAhead);
}

void asf_file_io_close(xmedia_io_t *io) { asfkit::buffered_close(io); }

}  // extern "C"
