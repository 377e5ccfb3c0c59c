// Every block the library allocates comes from here, so that a test build
// can make the Nth allocation fail. Blocks are plain malloc blocks: callers
// release the ones they receive (header object copies, converted strings)
// with free().
#ifndef ASFKIT_XMEDIA_ALLOC_H
#define ASFKIT_XMEDIA_ALLOC_H

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace asfkit {

void *mem_alloc(size_t n);
void *mem_calloc(size_t count, size_t size);
inline void mem_free(void *p) { std::free(p); }

struct MemFree {
    void operator()(void *p) const { mem_free(p); }
};
template <typename T>
using MemPtr = std::unique_ptr<T, MemFree>;

#ifdef ASFKIT_FAULT_INJECTION
// Test builds only. Fail the nth allocation from now on (1 = the next one);
// 0 turns failing off. Every later allocation succeeds again.
void test_fail_allocation_at(long n);
// Allocations attempted since the last test_fail_allocation_at call.
long test_allocation_count();
#endif

}  // namespace asfkit

#endif
