/* Test-only LD_PRELOAD shim: the calls that change a file inside
 * ASFKIT_KILL_DIR are counted as steps (an open for writing or creating, a
 * write, a sync, a truncation, a reservation, a rename, a link, an unlink),
 * and one of them is made to go wrong:
 *   ASFKIT_KILL_AT=N    the process kills itself (SIGKILL, nothing flushed
 *                       or closed) just before the Nth step;
 *   ASFKIT_FAIL_AT=N    the Nth step and every one after it fail without
 *                       doing anything, with errno ASFKIT_FAIL_ERRNO (ENOSPC,
 *                       EIO or EROFS; EIO when unset): a disk that fills (its
 *                       unlinks still go through, and the first refused
 *                       write of more than a page writes its first pages), a
 *                       device that fails, a file system remounted read-only.
 * 0 or unset: nothing happens. At exit the number of steps made is written
 * to ASFKIT_KILL_REPORT, so that a first run tells how many there are. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static long steps;

static long env_long(const char *name) {
    const char *v = getenv(name);
    return v != NULL ? atol(v) : 0;
}

static int fail_errno(void) {
    const char *v = getenv("ASFKIT_FAIL_ERRNO");
    if (v == NULL || strcmp(v, "EIO") == 0) return EIO;
    if (strcmp(v, "ENOSPC") == 0) return ENOSPC;
    if (strcmp(v, "EROFS") == 0) return EROFS;
    return atoi(v) > 0 ? atoi(v) : EIO;
}

static int under_dir(const char *path) {
    const char *dir = getenv("ASFKIT_KILL_DIR");
    if (dir == NULL || path == NULL || path[0] != '/') return 0;
    char real[4096];
    if (strncmp(path, "/proc/self/fd/", 14) == 0) {
        /* A descriptor's file reopened through /proc. */
        ssize_t r = readlink(path, real, sizeof real - 1);
        if (r <= 0) return 0;
        real[r] = '\0';
        path = real;
    }
    size_t n = strlen(dir);
    return strncmp(path, dir, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

static int fd_under_dir(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return under_dir(path);
}

/* Whether the call may go on: 0 when it is to fail (errno set). */
static int step(void) {
    ++steps;
    if (steps == env_long("ASFKIT_KILL_AT")) raise(SIGKILL);
    long fail_at = env_long("ASFKIT_FAIL_AT");
    if (fail_at > 0 && steps >= fail_at) {
        errno = fail_errno();
        return 0;
    }
    return 1;
}

/* An unlink: a full disk still frees space. */
static int unlink_step(void) {
    if (env_long("ASFKIT_FAIL_AT") > 0 && fail_errno() == ENOSPC) {
        ++steps;
        if (steps == env_long("ASFKIT_KILL_AT")) raise(SIGKILL);
        return 1;
    }
    return step();
}

static int fd_step(int fd) { return !fd_under_dir(fd) || step(); }
static int path_step(const char *path) { return !under_dir(path) || step(); }

__attribute__((destructor)) static void report(void) {
    const char *out = getenv("ASFKIT_KILL_REPORT");
    if (out == NULL) return;
    FILE *f = fopen(out, "w");
    if (f == NULL) return;
    fprintf(f, "%ld\n", steps);
    fclose(f);
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

/* An open that may change what the directory or the file holds. */
static int changes(int flags) {
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE) return 1;
#endif
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

/* The path an openat names, for the directory test. */
static int at_under_dir(int dirfd, const char *path) {
    if (path != NULL && path[0] == '/') return under_dir(path);
    if (dirfd == AT_FDCWD) {
        char cwd[4096];
        return getcwd(cwd, sizeof cwd) != NULL && under_dir(cwd);
    }
    return fd_under_dir(dirfd);
}

#define OPEN_SHIM(name)                                                              \
    int name(const char *path, int flags, ...) {                                     \
        mode_t mode = 0;                                                             \
        va_list args;                                                                \
        va_start(args, flags);                                                       \
        mode = (mode_t)va_arg(args, int);                                            \
        va_end(args);                                                                \
        if (changes(flags) && !path_step(path)) return -1;                           \
        return REAL(#name, int (*)(const char *, int, ...))(path, flags, mode);      \
    }
OPEN_SHIM(open)
OPEN_SHIM(open64)

#define OPENAT_SHIM(name)                                                                \
    int name(int dirfd, const char *path, int flags, ...) {                              \
        mode_t mode = 0;                                                                 \
        va_list args;                                                                    \
        va_start(args, flags);                                                           \
        mode = (mode_t)va_arg(args, int);                                                \
        va_end(args);                                                                    \
        if (changes(flags) && at_under_dir(dirfd, path) && !step()) return -1;           \
        return REAL(#name, int (*)(int, const char *, int, ...))(dirfd, path, flags, mode); \
    }
OPENAT_SHIM(openat)
OPENAT_SHIM(openat64)

/* The checked opens _FORTIFY_SOURCE calls. */
int __open_2(const char *path, int flags) {
    if (changes(flags) && !path_step(path)) return -1;
    return REAL("__open_2", int (*)(const char *, int))(path, flags);
}

int __open64_2(const char *path, int flags) {
    if (changes(flags) && !path_step(path)) return -1;
    return REAL("__open64_2", int (*)(const char *, int))(path, flags);
}

/* The named temporary files (made where O_TMPFILE is refused). */
int mkstemp(char *templ) {
    if (!path_step(templ)) return -1;
    return REAL("mkstemp", int (*)(char *))(templ);
}

int mkstemp64(char *templ) {
    if (!path_step(templ)) return -1;
    return REAL("mkstemp64", int (*)(char *))(templ);
}

int mkostemp(char *templ, int flags) {
    if (!path_step(templ)) return -1;
    return REAL("mkostemp", int (*)(char *, int))(templ, flags);
}

/* How much of an n-byte write a filling disk takes at the first refused
 * step: the whole pages of its first half (a write within a page goes
 * whole or not at all); 0 for any other refusal. */
static size_t part_taken(size_t n) {
    if (fail_errno() != ENOSPC || steps != env_long("ASFKIT_FAIL_AT") || n <= 4096) return 0;
    size_t part = n / 2 / 4096 * 4096;
    return part > 0 ? part : 4096;
}

ssize_t write(int fd, const void *b, size_t n) {
    if (!fd_step(fd)) {
        size_t part = part_taken(n);
        return part > 0 ? REAL("write", ssize_t (*)(int, const void *, size_t))(fd, b, part) : -1;
    }
    return REAL("write", ssize_t (*)(int, const void *, size_t))(fd, b, n);
}

ssize_t pwrite(int fd, const void *b, size_t n, off_t at) {
    if (!fd_step(fd)) {
        size_t part = part_taken(n);
        return part > 0 ? REAL("pwrite", ssize_t (*)(int, const void *, size_t, off_t))(fd, b, part, at) : -1;
    }
    return REAL("pwrite", ssize_t (*)(int, const void *, size_t, off_t))(fd, b, n, at);
}

ssize_t pwrite64(int fd, const void *b, size_t n, off64_t at) {
    if (!fd_step(fd)) {
        size_t part = part_taken(n);
        return part > 0 ? REAL("pwrite64", ssize_t (*)(int, const void *, size_t, off64_t))(fd, b, part, at) : -1;
    }
    return REAL("pwrite64", ssize_t (*)(int, const void *, size_t, off64_t))(fd, b, n, at);
}

int fsync(int fd) {
    if (!fd_step(fd)) return -1;
    return REAL("fsync", int (*)(int))(fd);
}

int fdatasync(int fd) {
    if (!fd_step(fd)) return -1;
    return REAL("fdatasync", int (*)(int))(fd);
}

int ftruncate(int fd, off_t n) {
    if (!fd_step(fd)) return -1;
    return REAL("ftruncate", int (*)(int, off_t))(fd, n);
}

int ftruncate64(int fd, off64_t n) {
    if (!fd_step(fd)) return -1;
    return REAL("ftruncate64", int (*)(int, off64_t))(fd, n);
}

int fallocate(int fd, int mode, off_t at, off_t n) {
    if (!fd_step(fd)) return -1;
    return REAL("fallocate", int (*)(int, int, off_t, off_t))(fd, mode, at, n);
}

int fallocate64(int fd, int mode, off64_t at, off64_t n) {
    if (!fd_step(fd)) return -1;
    return REAL("fallocate64", int (*)(int, int, off64_t, off64_t))(fd, mode, at, n);
}

int rename(const char *from, const char *to) {
    if (!path_step(to)) return -1;
    return REAL("rename", int (*)(const char *, const char *))(from, to);
}

int renameat(int a, const char *from, int b, const char *to) {
    if (at_under_dir(b, to) && !step()) return -1;
    return REAL("renameat", int (*)(int, const char *, int, const char *))(a, from, b, to);
}

int renameat2(int a, const char *from, int b, const char *to, unsigned flags) {
    if (at_under_dir(b, to) && !step()) return -1;
    return REAL("renameat2", int (*)(int, const char *, int, const char *, unsigned))(a, from, b, to, flags);
}

int linkat(int a, const char *from, int b, const char *to, int flags) {
    if (at_under_dir(b, to) && !step()) return -1;
    return REAL("linkat", int (*)(int, const char *, int, const char *, int))(a, from, b, to, flags);
}

int unlink(const char *path) {
    if (under_dir(path) && !unlink_step()) return -1;
    return REAL("unlink", int (*)(const char *))(path);
}

int unlinkat(int dirfd, const char *path, int flags) {
    if (at_under_dir(dirfd, path) && !unlink_step()) return -1;
    return REAL("unlinkat", int (*)(int, const char *, int))(dirfd, path, flags);
}
