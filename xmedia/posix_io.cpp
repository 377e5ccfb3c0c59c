// POSIX file backend: a descriptor in a separately allocated cell, the
// position in the descriptor. Large-file support is always asked for, so
// that files beyond 2 GiB open and 64-bit positions work on 32-bit ARM.
// A read or write is one system call unless the kernel moves less than
// asked (Linux moves at most 0x7FFFF000 bytes per call): then it goes on
// until the count, the end of the file, or a failure.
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
#include "xmedia/sys_io.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif

namespace {

int descriptor(xmedia_io_t *io) { return *static_cast<int32_t *>(io->handle); }

int asf_posix_io_read(xmedia_io_t *io, void *buf, int size) {
    if (size < 0) return -1;
    return static_cast<int>(asfkit::sys_read(descriptor(io), buf, size));
}

int asf_posix_io_write(xmedia_io_t *io, const void *buf, int size) {
    if (size < 0) return -1;
    return static_cast<int>(asfkit::sys_write(descriptor(io), buf, size));
}

// lseek64 on glibc and bionic; elsewhere lseek, and sys_io.cpp refuses to
// build where off_t is narrower than 64 bits.
int64_t asf_posix_io_seek(xmedia_io_t *io, int64_t offset, int whence) {
    return asfkit::sys_lseek(descriptor(io), offset, whence);
}

}  // namespace

namespace asfkit {

// A stream is ours when its read operation is this backend's: the record's
// operation pointers are set once at open and never change.
TruncateResult posix_truncate(xmedia_io_t *io, int64_t length) {
    if (io->read != asf_posix_io_read) return TruncateResult::Unsupported;
    return sys_truncate(descriptor(io), length) ? TruncateResult::Done : TruncateResult::Failed;
}

int posix_descriptor(xmedia_io_t *io) { return io->read == asf_posix_io_read ? descriptor(io) : -1; }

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
