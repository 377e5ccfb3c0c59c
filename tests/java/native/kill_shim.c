/* Test-only LD_PRELOAD shim for java_tageditor: kills the process
 * (SIGKILL, nothing flushed or closed) just before the Nth call that
 * changes a file inside ASFKIT_KILL_DIR: a write, a sync, a truncation, a
 * rename or an unlink. ASFKIT_KILL_AT=N picks the call (0: none); at exit
 * the number of such calls made is written to ASFKIT_KILL_REPORT, so that a
 * first run tells how many steps there are to kill at. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static long steps;

static long kill_at(void) {
    const char *v = getenv("ASFKIT_KILL_AT");
    return v != NULL ? atol(v) : 0;
}

static int under_dir(const char *path) {
    const char *dir = getenv("ASFKIT_KILL_DIR");
    if (dir == NULL || path == NULL || path[0] != '/') return 0;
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

static void step(void) {
    ++steps;
    if (steps == kill_at()) raise(SIGKILL);
}

__attribute__((destructor)) static void report(void) {
    const char *out = getenv("ASFKIT_KILL_REPORT");
    if (out == NULL) return;
    FILE *f = fopen(out, "w");
    if (f == NULL) return;
    fprintf(f, "%ld\n", steps);
    fclose(f);
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

ssize_t write(int fd, const void *b, size_t n) {
    if (fd_under_dir(fd)) step();
    return REAL("write", ssize_t (*)(int, const void *, size_t))(fd, b, n);
}

ssize_t pwrite(int fd, const void *b, size_t n, off_t at) {
    if (fd_under_dir(fd)) step();
    return REAL("pwrite", ssize_t (*)(int, const void *, size_t, off_t))(fd, b, n, at);
}

ssize_t pwrite64(int fd, const void *b, size_t n, off64_t at) {
    if (fd_under_dir(fd)) step();
    return REAL("pwrite64", ssize_t (*)(int, const void *, size_t, off64_t))(fd, b, n, at);
}

int fsync(int fd) {
    if (fd_under_dir(fd)) step();
    return REAL("fsync", int (*)(int))(fd);
}

int fdatasync(int fd) {
    if (fd_under_dir(fd)) step();
    return REAL("fdatasync", int (*)(int))(fd);
}

int ftruncate(int fd, off_t n) {
    if (fd_under_dir(fd)) step();
    return REAL("ftruncate", int (*)(int, off_t))(fd, n);
}

int ftruncate64(int fd, off64_t n) {
    if (fd_under_dir(fd)) step();
    return REAL("ftruncate64", int (*)(int, off64_t))(fd, n);
}

int rename(const char *from, const char *to) {
    if (under_dir(to)) step();
    return REAL("rename", int (*)(const char *, const char *))(from, to);
}

int renameat(int a, const char *from, int b, const char *to) {
    if (under_dir(to)) step();
    return REAL("renameat", int (*)(int, const char *, int, const char *))(a, from, b, to);
}

int unlink(const char *path) {
    if (under_dir(path)) step();
    return REAL("unlink", int (*)(const char *))(path);
}

int unlinkat(int dirfd, const char *path, int flags) {
    if (under_dir(path) || (dirfd >= 0 && fd_under_dir(dirfd))) step();
    return REAL("unlinkat", int (*)(int, const char *, int))(dirfd, path, flags);
}
