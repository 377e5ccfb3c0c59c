// Growable storage in mem_alloc blocks for the writers (tags, the commit,
// repair): a byte buffer that builds objects, and an array of plain records. Neither throws; a failed
// growth is reported (and remembered by the buffer) so that a writer can
// append a whole object and check once.
#ifndef ASFKIT_ASF_POD_VEC_H
#define ASFKIT_ASF_POD_VEC_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "xmedia/alloc.h"
#include "xmedia/byte_order.h"

namespace asfkit {

// Capacity doubling with an overflow check; false when the block cannot be
// had (the block is then kept). The elements are kept.
bool grow_block(void **block, size_t *capacity, size_t needed, size_t element);

template <typename T>
class PodVec {
    static_assert(std::is_trivially_copyable<T>::value, "plain records only");

public:
    PodVec() = default;
    PodVec(const PodVec &) = delete;
    PodVec &operator=(const PodVec &) = delete;
    // Moving hands the block over (the other is left empty).
    PodVec(PodVec &&other) noexcept { swap(other); }
    PodVec &operator=(PodVec &&other) noexcept {
        if (this != &other) {
            mem_free(items_);
            items_ = nullptr;
            size_ = capacity_ = 0;
            swap(other);
        }
        return *this;
    }
    ~PodVec() { mem_free(items_); }
    void swap(PodVec &other) noexcept {
        T *items = items_;
        items_ = other.items_;
        other.items_ = items;
        const size_t size = size_, capacity = capacity_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = size;
        other.capacity_ = capacity;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T &operator[](size_t i) { return items_[i]; }
    const T &operator[](size_t i) const { return items_[i]; }
    T *begin() { return items_; }
    T *end() { return items_ + size_; }
    const T *begin() const { return items_; }
    const T *end() const { return items_ + size_; }
    T &back() { return items_[size_ - 1]; }

    bool push(const T &v) {
        if (size_ == capacity_) {
            void *block = items_;
            if (!grow_block(&block, &capacity_, size_ + 1, sizeof(T))) return false;
            items_ = static_cast<T *>(block);
        }
        items_[size_++] = v;
        return true;
    }
    void truncate(size_t n) {
        if (n < size_) size_ = n;
    }
    void erase(size_t i) {
        std::memmove(items_ + i, items_ + i + 1, (size_ - i - 1) * sizeof(T));
        --size_;
    }

private:
    T *items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Sorts the records by `less`, keeping the order of equal ones (a merge
// sort through a scratch block of this allocator, so that a failing
// allocation is seen: false, and the records are then as they were).
template <typename T, typename Less>
bool stable_sort(PodVec<T> &v, Less less) {
    const size_t n = v.size();
    if (n < 2) return true;
    if (n > SIZE_MAX / sizeof(T)) return false;
    T *scratch = static_cast<T *>(mem_alloc(n * sizeof(T)));
    if (scratch == nullptr) return false;
    T *from = v.begin();
    T *to = scratch;
    for (size_t width = 1; width < n; width = width > n / 2 ? n : width * 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = lo + width < n ? lo + width : n;
            const size_t hi = mid + width < n ? mid + width : n;
            size_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi) to[out++] = less(from[b], from[a]) ? from[b++] : from[a++];
            while (a < mid) to[out++] = from[a++];
            while (b < hi) to[out++] = from[b++];
        }
        T *t = from;
        from = to;
        to = t;
    }
    if (from != v.begin()) std::memcpy(v.begin(), from, n * sizeof(T));
    mem_free(scratch);
    return true;
}

class ByteBuf {
public:
    ByteBuf() = default;
    ByteBuf(const ByteBuf &) = delete;
    ByteBuf &operator=(const ByteBuf &) = delete;
    ~ByteBuf() { mem_free(data_); }

    // False once any append failed; the content is then incomplete.
    bool ok() const { return ok_; }
    // Marks the content incomplete (a part that could not be made).
    void fail() { ok_ = false; }
    const uint8_t *data() const { return data_; }
    uint8_t *data() { return data_; }
    size_t size() const { return size_; }
    void clear() { size_ = 0; }
    void truncate(size_t n) {
        if (n < size_) size_ = n;
    }

    void append(const void *p, size_t n);
    void zeros(size_t n);
    void le(uint64_t v, int width) {
        uint8_t b[8];
        store_le(b, v, width);
        append(b, static_cast<size_t>(width));
    }
    // Overwrites `width` bytes at `at` (inside what was appended).
    void patch_le(size_t at, uint64_t v, int width) {
        if (ok_ && at + static_cast<size_t>(width) <= size_) store_le(data_ + at, v, width);
    }
    // Hands the block over (the buffer is empty afterwards).
    uint8_t *release() {
        uint8_t *p = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return p;
    }

private:
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool ok_ = true;
};

}  // namespace asfkit

#endif
