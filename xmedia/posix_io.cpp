// POSIX file backend: a descriptor in a separately allocated cell, one system
// call per operation. Large-file support is always asked for, so that files
// beyond 2 GiB open and 64-bit positions work on 32-bit ARM.
#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE 1
#endif

#include <asfkit/xmedia.h>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

#include "xmedia/alloc.h"
#include "xmedia/posix_io.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif

namespace {

int descriptor(xmedia_io_t *io) { return *static_cast<int32_t *>(io->handle); }

int asf_posix_io_read(xmedia_io_t *io, void *buf, int size) {
    if (size < 0) return -1;
    return static_cast<int>(::read(descriptor(io), buf, static_cast<size_t>(size)));
}

int asf_posix_io_write(xmedia_io_t *io, const void *buf, int size) {
    if (size < 0) return -1;
    return static_cast<int>(::write(descriptor(io), buf, static_cast<size_t>(size)));
}

int64_t asf_posix_io_seek(xmedia_io_t *io, int64_t offset, int whence) {
#if defined(__ANDROID__) || defined(__GLIBC__)
    return static_cast<int64_t>(::lseek64(descriptor(io), static_cast<off64_t>(offset), whence));
#else
    return static_cast<int64_t>(::lseek(descriptor(io), static_cast<off_t>(offset), whence));
#endif
}

}  // namespace

namespace asfkit {

// A stream is ours when its read operation is this backend's: the record's
// operation pointers are set once at open and never change.
TruncateResult posix_truncate(xmedia_io_t *io, int64_t length) {
    if (io->read != asf_posix_io_read) return TruncateResult::NotPosix;
    if (length < 0) return TruncateResult::Failed;
#if defined(__ANDROID__) || defined(__GLIBC__)
    int rc = ::ftruncate64(descriptor(io), static_cast<off64_t>(length));
#else
    int rc = ::ftruncate(descriptor(io), static_cast<off_t>(length));
#endif
    return rc == 0 ? TruncateResult::Done : TruncateResult::Failed;
}

}  // namespace asfkit

extern "C" {

xmedia_io_t *asf_posix_io_open(const char *path, int flags) {
    if (path == nullptr) return nullptr;
    int fd = ::open(path, flags | O_LARGEFILE);
    if (fd < 0) return nullptr;
    auto *io = static_cast<xmedia_io_t *>(asfkit::mem_calloc(1, sizeof(xmedia_io_t)));
    auto *cell = static_cast<int32_t *>(asfkit::mem_alloc(sizeof(int32_t)));
    if (io == nullptr || cell == nullptr) {
        asfkit::mem_free(io);
        asfkit::mem_free(cell);
        ::close(fd);
        return nullptr;
    }
    *cell = fd;
    io->handle = cell;
    io->read = asf_posix_io_read;
    io->write = asf_posix_io_write;
    io->seek = asf_posix_io_seek;
    return io;
}

void asf_posix_io_close(xmedia_io_t *io) {
    if (io == nullptr) return;
    ::close(descriptor(io));
    asfkit::mem_free(io->handle);
    asfkit::mem_free(io);
}

}  // extern "C"
