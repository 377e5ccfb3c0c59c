// Positioned and plain transfers on a descriptor, looped: Linux moves at most
// 0x7FFFF000 bytes per call, and any call may come back short, so each of
// these repeats until it has moved the count, met the end, or failed. A
// failure after some bytes moved reports those bytes (as read(2) does); a
// failure before any reports -1.
#ifndef ASFKIT_XMEDIA_SYS_IO_H
#define ASFKIT_XMEDIA_SYS_IO_H

#include <cstdint>

namespace asfkit {

// Reads up to n bytes at `at` into p, and stops early once at least `least`
// bytes are in (a read-ahead takes what one call gives beyond what it needs).
int64_t sys_pread(int fd, void *p, int64_t n, int64_t at, int64_t least);
int64_t sys_pwrite(int fd, const void *p, int64_t n, int64_t at);
// The same at the descriptor's own offset.
int64_t sys_read(int fd, void *p, int64_t n);
// Up to n bytes at the descriptor's offset, stopping once at least `least`
// are in (a pipe gives what it holds).
int64_t sys_read_some(int fd, void *p, int64_t n, int64_t least);
int64_t sys_write(int fd, const void *p, int64_t n);
// Length of the file (fstat), -1 when unknown.
int64_t sys_file_size(int fd);
bool sys_truncate(int fd, int64_t length);
// fsync, repeated when interrupted.
bool sys_sync(int fd);
// lseek; -1 on failure.
int64_t sys_lseek(int fd, int64_t offset, int whence);
// The descriptor's offset, -1 when it has none (a pipe or a socket).
inline int64_t sys_offset(int fd) { return sys_lseek(fd, 0, 1); }

// The byte of a file whose lock tells readers from an in-place write: the
// library's file streams hold a shared open-file-description lock on it
// while open, and an in-place write of the file (asf/edit/journal.h) takes
// it exclusively, waiting a bounded time, so that it never moves bytes
// under an asfkit reader. Editors exclude each other on byte 0
// (asf/edit/file_lock.h), which readers leave alone: a rename commit does
// not wait for readers, who keep the old file.
constexpr int64_t kReadersLockByte = 1;
// That shared lock taken on fd's description (a kernel without open file
// description locks: not at all). Released when the description is closed.
// False, errno EBUSY, when an in-place write holds the byte: the file is
// being rewritten and must not be read now.
bool sys_lock_for_reading(int fd);
// The same lock for a descriptor the caller keeps: taken on a new
// description of fd's file of the library's own (through /proc), so that
// the caller's description keeps no lock of ours and the lock goes when
// that one is closed. The new descriptor, or -1: errno EBUSY as above, or
// no description to be had (no /proc, not a regular file), then no lock.
int sys_reader_lock(int fd);

// A description of fd's file of the library's own, opened through /proc with
// the access mode given (O_RDONLY, O_RDWR...), blocking: the new descriptor,
// or -1 when there is none to be had (no /proc, not the same regular file).
int sys_own_description(int fd, int access);

#ifdef ASFKIT_FAULT_INJECTION
// Test builds only. Every system call made through this file is counted; the
// nth from now on (1 = the next) fails with EIO, or with short_instead a
// transfer moves half of what it was asked (a one-byte transfer all of it)
// and any other call is made as usual.
// 0 turns failing off.
void test_fail_sys_call_at(long n, bool short_instead);
// System calls made since the last test_fail_sys_call_at call.
long test_sys_call_count();
// Bytes the reads among them brought in (pread and read).
int64_t test_sys_bytes_read();
#endif

}  // namespace asfkit

#endif
