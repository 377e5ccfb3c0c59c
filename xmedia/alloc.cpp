#include "xmedia/alloc.h"

#include <cstdint>

#ifdef ASFKIT_ALLOCATION_CAP
#include <malloc.h>

#include <cstdio>
#endif

namespace asfkit {

#ifdef ASFKIT_FAULT_INJECTION
// The only mutable globals of the library, and only in the fault-injection
// build used by the unit tests. Production builds have none.
namespace {
long g_fail_at = 0;
long g_count = 0;

bool should_fail() {
    ++g_count;
    return g_fail_at != 0 && g_count == g_fail_at;
}
}  // namespace

void test_fail_allocation_at(long n) {
    g_fail_at = n;
    g_count = 0;
}

long test_allocation_count() { return g_count; }
#else
static inline bool should_fail() { return false; }
#endif

#ifdef ASFKIT_ALLOCATION_CAP
// Globals of the fuzz build only, like the fault-injection counters.
namespace {
size_t g_cap = 0;
size_t g_live = 0;
size_t g_peak = 0;

// Whether n more bytes stay within the cap. Blocks are counted at their
// usable size, the same figure at release.
bool cap_admits(size_t n) { return g_cap == 0 || n <= g_cap - (g_live < g_cap ? g_live : g_cap); }

// Aborts when n more bytes would pass the cap.
void cap_check(size_t n) {
    if (cap_admits(n)) return;
    std::fprintf(stderr, "allocation cap: %zu bytes live, %zu more asked, cap %zu\n", g_live, n, g_cap);
    std::abort();
}

void uncounted(void *p) {
    const size_t n = malloc_usable_size(p);
    g_live = n < g_live ? g_live - n : 0;
}

void *counted(void *p) {
    if (p != nullptr) {
        g_live += malloc_usable_size(p);
        if (g_live > g_peak) g_peak = g_live;
    }
    return p;
}
}  // namespace

void allocation_cap_begin(size_t cap_bytes) {
    g_cap = cap_bytes;
    g_live = 0;
    g_peak = 0;
}

size_t allocation_cap_peak() { return g_peak; }

void mem_free(void *p) {
    if (p == nullptr) return;
    uncounted(p);
    std::free(p);
}
#else
static inline bool cap_admits(size_t) { return true; }
static inline void cap_check(size_t) {}
static inline void *counted(void *p) { return p; }
static inline void uncounted(void *) {}
#endif

void *mem_alloc(size_t n) {
    if (should_fail()) return nullptr;
    cap_check(n);
    return counted(std::malloc(n == 0 ? 1 : n));
}

void *mem_calloc(size_t count, size_t size) {
    if (should_fail()) return nullptr;
    if (count == 0 || size == 0) return counted(std::calloc(1, 1));
    // An overflowing product is refused by calloc itself; the check sees
    // the largest size that fits.
    cap_check(count > SIZE_MAX / size ? SIZE_MAX : count * size);
    return counted(std::calloc(count, size));
}

void *mem_realloc(void *p, size_t n) {
    if (p == nullptr) return mem_alloc(n);
    // Counted out before and in after: realloc may move the block.
    uncounted(p);
    // The test build fails the realloc call itself, and the cap of the fuzz
    // build refuses it, so that what follows a real failure is what the
    // sweeps and the fuzzer see.
    void *q = should_fail() || !cap_admits(n) ? nullptr : std::realloc(p, n == 0 ? 1 : n);
    if (q == nullptr) {
        counted(p);  // still the caller's, unchanged
        return nullptr;
    }
    return counted(q);
}

}  // namespace asfkit
