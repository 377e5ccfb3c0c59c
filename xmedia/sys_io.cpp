// 64-bit file interfaces on every target: glibc and bionic name them
// explicitly (pread64, ftruncate64, ...), which works whatever off_t is;
// elsewhere off_t itself must be 64 bits, or files beyond 2 GiB would be cut.
#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE 1
#endif

#include "xmedia/sys_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#if defined(__ANDROID__) || defined(__GLIBC__)
#define ASFKIT_HAS_IO64 1
#else
static_assert(sizeof(off_t) == 8, "a 32-bit off_t cannot reach beyond 2 GiB: build with 64-bit file offsets");
#endif

namespace asfkit {

namespace {

#ifdef ASFKIT_FAULT_INJECTION
// Mutable globals of the fault-injection build only, as in alloc.cpp.
long g_fail_at = 0;
bool g_short = false;
long g_count = 0;
int64_t g_bytes_read = 0;

// A read's result, counted.
ssize_t counted(ssize_t n) {
    if (n > 0) g_bytes_read += n;
    return n;
}

// 0: make the call; 1: fail it; 2: make it shorter.
int fault() {
    ++g_count;
    if (g_fail_at == 0 || g_count != g_fail_at) return 0;
    errno = EIO;
    return g_short ? 2 : 1;
}
#define ASFKIT_FAULT_POINT(fail_value, shorten)  \
    switch (fault()) {                           \
        case 1: return fail_value;               \
        case 2: shorten; break;                  \
        default: break;                          \
    }
#else
#define ASFKIT_FAULT_POINT(fail_value, shorten)
ssize_t counted(ssize_t n) { return n; }
#endif

// Linux's largest transfer per call; asking for more gets this much anyway.
constexpr int64_t kMaxTransfer = 0x7FFFF000;

int64_t chunk(int64_t left) { return left < kMaxTransfer ? left : kMaxTransfer; }

ssize_t pread_at(int fd, void *p, int64_t n, int64_t at) {
    ASFKIT_FAULT_POINT(-1, n -= n / 2)
#ifdef ASFKIT_HAS_IO64
    return counted(::pread64(fd, p, static_cast<size_t>(n), static_cast<off64_t>(at)));
#else
    return counted(::pread(fd, p, static_cast<size_t>(n), static_cast<off_t>(at)));
#endif
}

ssize_t pwrite_at(int fd, const void *p, int64_t n, int64_t at) {
    ASFKIT_FAULT_POINT(-1, n -= n / 2)
#ifdef ASFKIT_HAS_IO64
    return ::pwrite64(fd, p, static_cast<size_t>(n), static_cast<off64_t>(at));
#else
    return ::pwrite(fd, p, static_cast<size_t>(n), static_cast<off_t>(at));
#endif
}

ssize_t read_here(int fd, void *p, int64_t n) {
    ASFKIT_FAULT_POINT(-1, n -= n / 2)
    return counted(::read(fd, p, static_cast<size_t>(n)));
}

ssize_t write_here(int fd, const void *p, int64_t n) {
    ASFKIT_FAULT_POINT(-1, n -= n / 2)
    return ::write(fd, p, static_cast<size_t>(n));
}

// One loop for the four transfers: `call(done, step)` moves up to step bytes
// at done; 0 from a read is the end. An interrupted call is repeated.
template <typename Call>
int64_t transfer(int64_t n, int64_t least, Call call) {
    int64_t done = 0;
    while (done < least) {
        ssize_t r = call(done, chunk(n - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (r == 0) break;
        done += r;
    }
    return done;
}

}  // namespace

int64_t sys_pread(int fd, void *p, int64_t n, int64_t at, int64_t least) {
    auto *b = static_cast<uint8_t *>(p);
    return transfer(n, least, [&](int64_t done, int64_t step) { return pread_at(fd, b + done, step, at + done); });
}

int64_t sys_pwrite(int fd, const void *p, int64_t n, int64_t at) {
    auto *b = static_cast<const uint8_t *>(p);
    return transfer(n, n, [&](int64_t done, int64_t step) { return pwrite_at(fd, b + done, step, at + done); });
}

int64_t sys_read(int fd, void *p, int64_t n) {
    auto *b = static_cast<uint8_t *>(p);
    return transfer(n, n, [&](int64_t done, int64_t step) { return read_here(fd, b + done, step); });
}

int64_t sys_read_some(int fd, void *p, int64_t n, int64_t least) {
    auto *b = static_cast<uint8_t *>(p);
    return transfer(n, least, [&](int64_t done, int64_t step) { return read_here(fd, b + done, step); });
}

int64_t sys_write(int fd, const void *p, int64_t n) {
    auto *b = static_cast<const uint8_t *>(p);
    return transfer(n, n, [&](int64_t done, int64_t step) { return write_here(fd, b + done, step); });
}

int64_t sys_file_size(int fd) {
    ASFKIT_FAULT_POINT(-1, (void)0)
#ifdef ASFKIT_HAS_IO64
    struct stat64 st;
    if (::fstat64(fd, &st) != 0) return -1;
#else
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
#endif
    if (S_ISREG(st.st_mode)) return static_cast<int64_t>(st.st_size);
    // A device has no size in its status: ask for its end, then put the
    // descriptor's offset back where it stood.
    int64_t here = sys_offset(fd);
    if (here < 0) return -1;
    int64_t end = sys_lseek(fd, 0, SEEK_END);
    if (sys_lseek(fd, here, SEEK_SET) != here) return -1;
    return end;
}

bool sys_truncate(int fd, int64_t length) {
    if (length < 0) return false;
    ASFKIT_FAULT_POINT(false, (void)0)
#ifdef ASFKIT_HAS_IO64
    return ::ftruncate64(fd, static_cast<off64_t>(length)) == 0;
#else
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
#endif
}

bool sys_lock_for_reading(int fd) {
#ifdef F_OFD_SETLK
    struct flock range = {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = kReadersLockByte;
    range.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0 && (errno == EAGAIN || errno == EACCES)) {
        errno = EBUSY;
        return false;
    }
#else
    (void)fd;
#endif
    return true;
}

int sys_own_description(int fd, int access) {
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // Not blocking on the open (a FIFO put in the file's place), then
    // blocking as the caller's own descriptor is.
    int own = ::open(proc, (access & O_ACCMODE) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (own < 0) return -1;
    struct stat a, b;
    if (::fstat(own, &a) != 0 || ::fstat(fd, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino ||
        !S_ISREG(a.st_mode)) {
        ::close(own);
        return -1;
    }
    (void)::fcntl(own, F_SETFL, ::fcntl(own, F_GETFL) & ~O_NONBLOCK);
    return own;
}

int sys_reader_lock(int fd) {
#ifdef F_OFD_SETLK
    int own = sys_own_description(fd, O_RDONLY);
    if (own < 0) return -1;
    if (!sys_lock_for_reading(own)) {
        ::close(own);
        errno = EBUSY;
        return -1;
    }
    return own;
#else
    (void)fd;
    return -1;
#endif
}

bool sys_sync(int fd) {
    ASFKIT_FAULT_POINT(false, (void)0)
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

int64_t sys_lseek(int fd, int64_t offset, int whence) {
    ASFKIT_FAULT_POINT(-1, (void)0)
#ifdef ASFKIT_HAS_IO64
    return static_cast<int64_t>(::lseek64(fd, static_cast<off64_t>(offset), whence));
#else
    return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
#endif
}

#ifdef ASFKIT_FAULT_INJECTION
void test_fail_sys_call_at(long n, bool short_instead) {
    g_fail_at = n;
    g_short = short_instead;
    g_count = 0;
    g_bytes_read = 0;
}

long test_sys_call_count() { return g_count; }
int64_t test_sys_bytes_read() { return g_bytes_read; }
#endif

}  // namespace asfkit
