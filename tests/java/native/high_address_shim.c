/* LD_PRELOAD shim for the Java handle test: everything mapped after it loads
 * lies at or above 2^31 on a 32-bit process (2^32 on a 64-bit one), so the
 * library's objects, and the handles the Java classes keep for them, have
 * the addresses of a 32-bit Android process whose heap lies above 2 GiB (or
 * that no 32-bit truncation of a 64-bit handle survives). Before the program
 * starts, every free range below that line is taken with an inaccessible,
 * unbacked mapping; malloc then finds no room to grow its heap there and maps
 * its memory above, as does the dynamic loader for the library. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static void take(uintptr_t from, uintptr_t to) {
    if (to <= from) return;
    void *p = mmap((void *)from, to - from, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    /* Placed elsewhere: the range was not free after all. */
    if ((uintptr_t)p != from) munmap(p, to - from);
}

static uintptr_t hex(const char **s) {
    uintptr_t v = 0;
    for (;; ++*s) {
        const char c = **s;
        if (c >= '0' && c <= '9') v = v * 16 + (uintptr_t)(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + (uintptr_t)(c - 'a' + 10);
        else return v;
    }
}

__attribute__((constructor)) static void take_low_addresses(void) {
    const uint64_t line = sizeof(void *) == 4 ? UINT64_C(1) << 31 : UINT64_C(1) << 32;
    static char maps[1 << 20];
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    size_t n = 0;
    for (ssize_t r; n < sizeof maps - 1 && (r = read(fd, maps + n, sizeof maps - 1 - n)) > 0;) n += (size_t)r;
    close(fd);
    maps[n] = '\0';
    /* The lowest address a program may map (vm.mmap_min_addr's usual value). */
    uintptr_t free_from = 0x10000;
    for (const char *s = maps; *s != '\0';) {
        const uintptr_t start = hex(&s);
        if (*s == '-') ++s;
        const uintptr_t end = hex(&s);
        if ((uint64_t)start >= line) break;
        take(free_from, start);
        if (end > free_from) free_from = end;
        while (*s != '\0' && *s != '\n') ++s;
        if (*s == '\n') ++s;
    }
    if ((uint64_t)free_from < line) take(free_from, (uintptr_t)line);
}
