#include "asf/pod_vec.h"

#include <cstdint>

namespace asfkit {

bool grow_block(void **block, size_t *capacity, size_t needed, size_t element) {
    if (needed <= *capacity) return true;
    size_t cap = *capacity < 8 ? 8 : *capacity;
    while (cap < needed) {
        if (cap > SIZE_MAX / 2) return false;
        cap *= 2;
    }
    if (cap > SIZE_MAX / element) return false;
    // realloc: a large block grows where it stands (the pages remapped), so
    // growth does not hold the old block and the new one at once.
    void *fresh = mem_realloc(*block, cap * element);
    if (fresh == nullptr) return false;
    *block = fresh;
    *capacity = cap;
    return true;
}

void ByteBuf::append(const void *p, size_t n) {
    if (!ok_ || n == 0) return;
    if (n > SIZE_MAX - size_) {
        ok_ = false;
        return;
    }
    void *block = data_;
    if (!grow_block(&block, &capacity_, size_ + n, 1)) {
        ok_ = false;
        return;
    }
    data_ = static_cast<uint8_t *>(block);
    std::memcpy(data_ + size_, p, n);
    size_ += n;
}

void ByteBuf::zeros(size_t n) {
    static const uint8_t kZero[256] = {};
    while (n > 0 && ok_) {
        size_t part = n < sizeof kZero ? n : sizeof kZero;
        append(kZero, part);
        n -= part;
    }
}

}  // namespace asfkit
