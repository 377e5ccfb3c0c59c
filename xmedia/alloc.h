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
// A block of n bytes holding the first bytes of p (a block of this
// allocator, or null). Null when it cannot be had: p is then still the
// caller's, with its size and bytes as they were, so that a growing array
// keeps its block and its capacity and reports the failure.
void *mem_realloc(void *p, size_t n);
#ifdef ASFKIT_ALLOCATION_CAP
void mem_free(void *p);
#else
inline void mem_free(void *p) { std::free(p); }
#endif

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

#ifdef ASFKIT_ALLOCATION_CAP
// Fuzz and unit test builds only: the bytes live in blocks of this allocator are counted,
// and an allocation that would take them beyond the cap aborts the process
// with a line on standard error, so that the fuzzer keeps the input. A
// growth (mem_realloc of a block) beyond the cap fails instead, as a
// realloc of tens of MB may on a 32-bit device: the caller must cope.
// allocation_cap_begin starts a new count (the blocks of the last input are
// all released by then; the ones callers release with free() are not seen
// leaving, so the count is per input). 0: no cap, the count alone (the
// tests that hold a demux to its peak).
void allocation_cap_begin(size_t cap_bytes);
// The largest count reached since allocation_cap_begin.
size_t allocation_cap_peak();
#endif

}  // namespace asfkit

#endif
