// Sums and products of sizes and times the file states: they saturate at
// the int64_t limits instead of overflowing, so a crafted value makes a
// bound huge or tiny, never undefined.
#ifndef ASFKIT_CLI_SATURATING_H
#define ASFKIT_CLI_SATURATING_H

#include <cstdint>
#include <limits>

namespace cli {

inline int64_t saturating_add(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t saturating_mul(int64_t a, int64_t b) {
    int64_t product;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

}  // namespace cli

#endif
