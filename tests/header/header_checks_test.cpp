// The header and index checks behind the damage counters: damaged copies of
// a corpus file (File Properties counts and sizes changed, the file cut, the
// Simple Index cut or overclaiming) against what asf_parseheader reports;
// the undamaged corpus files report nothing.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "asf/guids.h"
#include "support/memory_io.h"

using testing_io::Bytes;
using testing_io::MemoryIo;

namespace {

// Where an object of the row's GUID starts in the file; -1 when absent.
int64_t find_object(const Bytes &file, int row) {
    const uint8_t *g = asfkit::asf_guids[row].guid.bytes;
    auto it = std::search(file.begin(), file.end(), g, g + 16);
    return it == file.end() ? -1 : static_cast<int64_t>(it - file.begin());
}

void put_le(Bytes &file, int64_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) file[static_cast<size_t>(at) + i] = static_cast<uint8_t>(v >> (8 * i));
}

asf_damage_t damage_after_header(const Bytes &file, int *result) {
    MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    *result = asf_parseheader(ctx);
    asf_damage_t d;
    asf_get_damage(ctx, &d);
    asf_destroy(ctx);
    return d;
}

// The sample: 201 packets of 512 bytes from byte 1103, a Simple Index of 7
// entries (98 bytes) at 104015, 104113 bytes in all.
constexpr const char *kSample = "ff_mp43_pcm8k_meta_p512.asf";
constexpr int64_t kLength = 104113;
constexpr int64_t kIndexAt = 104015;

// Field offsets from the start of their object.
constexpr int64_t kFileSize = 40, kPacketsCount = 56, kMinPacket = 92, kMaxPacket = 96;
constexpr int64_t kDataSize = 16;
constexpr int64_t kIndexCount = 52;

struct DamageCase {
    const char *name;
    std::function<void(Bytes &, int64_t fp, int64_t data)> damage;
    uint32_t problems;
    int64_t bytes_missing;
    int64_t declared, read;  // index entries
    int first_kind;
    int64_t first_pos;  // -2: the File Properties Object's start
};

constexpr int64_t kAtFileProperties = -2;

class DamagedCopy : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedCopy, HeaderAndIndexReportWhatDisagrees) {
    const DamageCase c = GetParam();
    Bytes file = testing_io::read_file(testing_io::corpus_path(kSample));
    ASSERT_EQ(static_cast<int64_t>(file.size()), kLength);
    const int64_t fp = find_object(file, ASF_File_Properties_Object);
    const int64_t data = find_object(file, ASF_Data_Object);
    ASSERT_GT(fp, 0);
    ASSERT_GT(data, fp);
    ASSERT_EQ(find_object(file, ASF_Simple_Index_Object), kIndexAt);
    c.damage(file, fp, data);
    int result = -1;
    const asf_damage_t d = damage_after_header(file, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(d.header_problems, c.problems);
    EXPECT_EQ(d.bytes_missing, c.bytes_missing);
    EXPECT_EQ(d.index_entries_declared, c.declared);
    EXPECT_EQ(d.index_entries_read, c.read);
    EXPECT_EQ(d.first_kind, c.first_kind);
    EXPECT_EQ(d.first_pos, c.first_pos == kAtFileProperties ? fp : c.first_pos);
    EXPECT_LE(d.first_pos, static_cast<int64_t>(file.size())) << "a real position";
    EXPECT_LE(d.last_pos, static_cast<int64_t>(file.size())) << "a real position";
}

INSTANTIATE_TEST_SUITE_P(
    Sample, DamagedCopy,
    ::testing::Values(
        DamageCase{"untouched", [](Bytes &, int64_t, int64_t) {}, 0, 0, 7, 7, ASF_DAMAGE_NONE, -1},
        DamageCase{"packet_count_0", [](Bytes &f, int64_t fp, int64_t) { put_le(f, fp + kPacketsCount, 0, 8); },
                   ASF_HEADER_PACKET_COUNT, 0, 7, 7, ASF_DAMAGE_HEADER, kAtFileProperties},
        DamageCase{"packet_count_100", [](Bytes &f, int64_t fp, int64_t) { put_le(f, fp + kPacketsCount, 100, 8); },
                   ASF_HEADER_PACKET_COUNT, 0, 7, 7, ASF_DAMAGE_HEADER, kAtFileProperties},
        // The File Size is not held to the file's length (the header
        // editor leaves it as it was).
        DamageCase{"file_size_changed",
                   [](Bytes &f, int64_t fp, int64_t) { put_le(f, fp + kFileSize, kLength + 1000, 8); }, 0, 0, 7, 7,
                   ASF_DAMAGE_NONE, -1},
        // The Data Object claims ten packets more than it holds: they would
        // run past the end of the file, and the index is not found there.
        DamageCase{"data_size_larger",
                   [](Bytes &f, int64_t, int64_t data) { put_le(f, data + kDataSize, kIndexAt - data + 5120, 8); },
                   ASF_HEADER_DATA_SIZE, kIndexAt + 5120 - kLength, 0, 0, ASF_DAMAGE_HEADER, kAtFileProperties},
        DamageCase{"packet_size_0",
                   [](Bytes &f, int64_t fp, int64_t) {
                       put_le(f, fp + kMinPacket, 0, 4);
                       put_le(f, fp + kMaxPacket, 0, 4);
                   },
                   ASF_HEADER_DATA_SIZE, 0, 7, 7, ASF_DAMAGE_HEADER, kAtFileProperties},
        // Packets of varying size: the Data Object's size is not checked.
        DamageCase{"sizes_vary",
                   [](Bytes &f, int64_t fp, int64_t data) {
                       put_le(f, fp + kMinPacket, 100, 4);
                       put_le(f, data + kDataSize, kIndexAt - data - 512, 8);
                   },
                   0, 0, 0, 0, ASF_DAMAGE_NONE, -1},
        DamageCase{"cut_inside_the_data", [](Bytes &f, int64_t, int64_t) { f.resize(52340); }, 0,
                   kIndexAt - 52340, 0, 0, ASF_DAMAGE_TRUNCATED, 52340},
        // Ten bytes off the end: 5 of the 7 entries remain, the sixth is
        // cut in half.
        DamageCase{"cut_inside_the_index", [](Bytes &f, int64_t, int64_t) { f.resize(kLength - 10); }, 0, 0, 7,
                   5, ASF_DAMAGE_INDEX, kIndexAt + 56 + 5 * 6},
        // Cut inside the entry count: the bytes read there are no count.
        DamageCase{"cut_inside_the_index_count", [](Bytes &f, int64_t, int64_t) { f.resize(kIndexAt + 54); }, 0, 0,
                   0, 0, ASF_DAMAGE_INDEX, kIndexAt + 54},
        DamageCase{"cut_inside_the_index_file_id", [](Bytes &f, int64_t, int64_t) { f.resize(kIndexAt + 30); }, 0,
                   0, 0, 0, ASF_DAMAGE_INDEX, kIndexAt + 30},
        DamageCase{"index_claims_more",
                   [](Bytes &f, int64_t, int64_t) { put_le(f, kIndexAt + kIndexCount, 9, 4); }, 0, 0, 9, 7,
                   ASF_DAMAGE_INDEX, kIndexAt + 56 + 7 * 6}),
    [](const ::testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.name); });

// What every muxer writes, live recordings with their placeholders
// included, passes the checks.
class CleanCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(CleanCorpus, ReportsNothing) {
    const Bytes file = testing_io::read_file(testing_io::corpus_path(GetParam()));
    int result = -1;
    const asf_damage_t d = damage_after_header(file, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(d.header_problems, 0u);
    EXPECT_EQ(d.bytes_missing, 0);
    EXPECT_EQ(d.index_entries_declared, d.index_entries_read);
    EXPECT_EQ(d.first_kind, ASF_DAMAGE_NONE);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CleanCorpus, ::testing::ValuesIn(testing_io::corpus_media_files()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string n = info.param;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
