// The growable storage of the writers: the stable sort through the house
// allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

}  // namespace
