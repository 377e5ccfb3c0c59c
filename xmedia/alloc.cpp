#include "xmedia/alloc.h"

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

void *mem_alloc(size_t n) {
    if (should_fail()) return nullptr;
    return std::malloc(n == 0 ? 1 : n);
}

void *mem_calloc(size_t count, size_t size) {
    if (should_fail()) return nullptr;
    if (count == 0 || size == 0) return std::calloc(1, 1);
    return std::calloc(count, size);
}

}  // namespace asfkit
