// The journal's checksum: the same value as the one-byte-at-a-time CRC-32
// that journals on disk were written with, for every length and alignment
// around the sixteen-byte steps, and when continued over pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "asf/edit/checksum.h"

namespace {

// The checksum bit by bit, as its definition reads.
uint32_t crc32_bitwise(uint32_t crc, const uint8_t *p, size_t n) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

std::vector<uint8_t> noise(size_t n) {
    std::vector<uint8_t> b(n);
    uint32_t x = 12345;
    for (uint8_t &c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

TEST(Checksum, KnownValues) {
    const char *check = "123456789";
    EXPECT_EQ(asfkit::crc32_update(0, reinterpret_cast<const uint8_t *>(check), 9), 0xCBF43926u);
    EXPECT_EQ(asfkit::crc32_update(0, nullptr, 0), 0u);
    const std::vector<uint8_t> zeros(32, 0), ones(32, 0xFF);
    EXPECT_EQ(asfkit::crc32_update(0, zeros.data(), zeros.size()), 0x190A55ADu);
    EXPECT_EQ(asfkit::crc32_update(0, ones.data(), ones.size()), 0xFF6CAB0Bu);
}

TEST(Checksum, EveryLengthAndAlignmentAsBitwise) {
    const std::vector<uint8_t> b = noise(300);
    for (size_t offset = 0; offset < 17; ++offset)
        for (size_t len = 0; offset + len <= 280; ++len)
            ASSERT_EQ(asfkit::crc32_update(0, b.data() + offset, len), crc32_bitwise(0, b.data() + offset, len))
                << "offset " << offset << " length " << len;
}

TEST(Checksum, ContinuedOverPiecesAsWhole) {
    const std::vector<uint8_t> b = noise(1 << 16);
    const uint32_t whole = crc32_bitwise(0, b.data(), b.size());
    EXPECT_EQ(asfkit::crc32_update(0, b.data(), b.size()), whole);
    for (size_t cut : {size_t(1), size_t(7), size_t(15), size_t(16), size_t(17), size_t(4099), b.size() - 1}) {
        const uint32_t first = asfkit::crc32_update(0, b.data(), cut);
        EXPECT_EQ(asfkit::crc32_update(first, b.data() + cut, b.size() - cut), whole) << "cut at " << cut;
    }
}

}  // namespace
