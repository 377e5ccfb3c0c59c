// The growable storage of the writers: growth that the allocator refuses
// leaves the block, its capacity and its content as they were; the stable
// sort through the house allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "asf/pod_vec.h"
#include "xmedia/alloc.h"

namespace {

struct Keyed {
    int64_t key;
    int64_t order;  // position before the sort
};

bool by_key(const Keyed &a, const Keyed &b) { return a.key < b.key; }

void fill(asfkit::PodVec<Keyed> &v, const std::vector<int64_t> &keys) {
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(v.push({keys[i], static_cast<int64_t>(i)}));
}

TEST(PodVecSort, SortsAndKeepsTheOrderOfEqualKeys) {
    std::vector<int64_t> many;
    for (int i = 0; i < 1000; ++i) many.push_back((i * 7919) % 13);
    const std::vector<std::vector<int64_t>> cases = {
        {}, {5}, {2, 1}, {1, 1, 1}, {3, 1, 2, 1, 3, 1, 2}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, many,
    };
    for (const auto &keys : cases) {
        asfkit::PodVec<Keyed> v;
        fill(v, keys);
        std::vector<Keyed> want(v.begin(), v.end());
        std::stable_sort(want.begin(), want.end(), by_key);
        ASSERT_TRUE(asfkit::stable_sort(v, by_key)) << keys.size() << " records";
        ASSERT_EQ(v.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(v[i].key, want[i].key) << i;
            EXPECT_EQ(v[i].order, want[i].order) << i;
        }
    }
}

TEST(PodVecSort, AFailingScratchBlockIsReportedAndLeavesTheRecords) {
    asfkit::PodVec<Keyed> v;
    fill(v, {3, 1, 2});
    asfkit::test_fail_allocation_at(1);
    const bool sorted = asfkit::stable_sort(v, by_key);
    asfkit::test_fail_allocation_at(0);
    EXPECT_FALSE(sorted);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].key, 3);
    EXPECT_EQ(v[1].key, 1);
    EXPECT_EQ(v[2].key, 2);
}

// Each growing call with the growth's realloc failed: it says so, keeps what
// it held, and grows normally afterwards.
TEST(PodVecGrowth, ARefusedReallocKeepsTheBlockAndItsCapacity) {
    struct Case {
        const char *what;
        bool (*grow)(asfkit::PodVec<uint64_t> &v, asfkit::ByteBuf &b);
    };
    const Case cases[] = {
        {"PodVec::push", [](asfkit::PodVec<uint64_t> &v, asfkit::ByteBuf &) { return v.push(99); }},
        {"ByteBuf::append",
         [](asfkit::PodVec<uint64_t> &, asfkit::ByteBuf &b) {
             b.append("0123456789", 10);
             return b.ok();
         }},
        {"ByteBuf::zeros",
         [](asfkit::PodVec<uint64_t> &, asfkit::ByteBuf &b) {
             b.zeros(300);
             return b.ok();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        asfkit::PodVec<uint64_t> v;
        asfkit::ByteBuf b;
        // Filled to the first block's capacity (8 records, 8 bytes): the
        // next growth is a realloc of a block in use.
        for (uint64_t i = 0; i < 8; ++i) ASSERT_TRUE(v.push(i));
        b.append("abcdefgh", 8);
        ASSERT_TRUE(b.ok());
        asfkit::test_fail_allocation_at(1);
        const bool grew = c.grow(v, b);
        asfkit::test_fail_allocation_at(0);
        EXPECT_FALSE(grew);
        ASSERT_EQ(v.size(), 8u);
        for (uint64_t i = 0; i < 8; ++i) EXPECT_EQ(v[i], i);
        ASSERT_EQ(b.size(), 8u);
        EXPECT_EQ(std::memcmp(b.data(), "abcdefgh", 8), 0);
        // The record array is usable as it was: the next growth works.
        for (uint64_t i = 8; i < 40; ++i) ASSERT_TRUE(v.push(i));
        for (uint64_t i = 0; i < 40; ++i) EXPECT_EQ(v[i], i);
    }
}

TEST(PodVecGrowth, GrowBlockLeavesBlockAndCapacityOnFailure) {
    void *block = asfkit::mem_alloc(16);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "0123456789abcdef", 16);
    size_t capacity = 16;
    asfkit::test_fail_allocation_at(1);
    const bool grew = asfkit::grow_block(&block, &capacity, 17, 1);
    asfkit::test_fail_allocation_at(0);
    EXPECT_FALSE(grew);
    EXPECT_EQ(capacity, 16u);
    EXPECT_EQ(std::memcmp(block, "0123456789abcdef", 16), 0);
    // Sizes whose doubling or element product overflows are refused alike.
    EXPECT_FALSE(asfkit::grow_block(&block, &capacity, SIZE_MAX, 1));
    EXPECT_FALSE(asfkit::grow_block(&block, &capacity, SIZE_MAX / 4, 8));
    EXPECT_EQ(capacity, 16u);
    asfkit::mem_free(block);
}

// A realloc refused by the test build's failure hook, or by the allocation
// cap (which aborts for a new block but fails a growth, as a device would),
// returns null and leaves the block with its bytes.
TEST(Allocator, AFailedReallocReturnsNullAndKeepsTheBlock) {
    struct Case {
        const char *what;
        void (*refuse)();
    };
    const Case cases[] = {
        {"failure hook", [] { asfkit::test_fail_allocation_at(1); }},
        {"allocation cap", [] { asfkit::allocation_cap_begin(size_t{1} << 16); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *p = static_cast<char *>(asfkit::mem_alloc(4));
        ASSERT_NE(p, nullptr);
        std::memcpy(p, "abc", 4);
        c.refuse();
        void *q = asfkit::mem_realloc(p, size_t{1} << 20);
        asfkit::test_fail_allocation_at(0);
        asfkit::allocation_cap_begin(0);
        EXPECT_EQ(q, nullptr);
        EXPECT_STREQ(p, "abc");
        asfkit::mem_free(p);
    }
}

}  // namespace
