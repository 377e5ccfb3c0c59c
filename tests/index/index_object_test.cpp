// The Index Object's accessors: its columns, interval and entries as data
// packet numbers, as the full header parse read them from behind the data.
#include <gtest/gtest.h>

#include <asfkit/asfkit.h>

#include <cstdint>
#include <vector>

#include "support/asf_writer.h"
#include "support/memory_io.h"
#include "support/timed_file.h"

using testing_io::MemoryIo;

namespace {

constexpr uint32_t kPacket = 1024;

// Ten seconds of video (1) and audio (2) in 1024-byte packets.
fixture::Bytes ten_seconds() {
    fixture::TimedFile spec;
    spec.packet_size = kPacket;
    for (uint32_t ms = 0; ms < 10000; ms += 100) {
        spec.objects.push_back({1, ms, ms % 1000 == 0 ? 3000u : 600u, ms % 1000 == 0});
        spec.objects.push_back({2, ms, 300, false});
    }
    return fixture::build_timed_file(spec);
}

// An Index Object of one block: its columns' stream numbers and the rows
// of byte offsets from the first data packet (0xFFFFFFFF: no packet).
fixture::Bytes index_object(uint32_t interval_ms, const std::vector<uint16_t> &streams,
                            const std::vector<std::vector<uint32_t>> &rows) {
    fixture::Writer w;
    w.u32(interval_ms).u16(static_cast<uint32_t>(streams.size())).u32(1);
    for (uint16_t n : streams) w.u16(n).u16(1);
    w.u32(static_cast<uint32_t>(rows.size()));
    for (size_t c = 0; c < streams.size(); ++c) w.u64(0);
    for (const auto &row : rows)
        for (uint32_t offset : row) w.u32(offset);
    return fixture::object(ASF_Index_Object, w);
}

struct Parsed {
    explicit Parsed(fixture::Bytes file) : mem(std::move(file)), ctx(asf_create(mem.io(), nullptr)) {
        asf_set_diagnostics(ctx, nullptr, nullptr);
        result = asf_parseheader(ctx);
    }
    ~Parsed() { asf_destroy(ctx); }
    MemoryIo mem;
    asf_context_t *ctx;
    int result;
};

TEST(IndexObjectAccess, ColumnsIntervalAndPacketsOfEveryEntry) {
    fixture::Bytes file = ten_seconds();
    fixture::Bytes table = index_object(2000, {2, 1}, {{0, 0}, {3 * kPacket, 5 * kPacket + 17}, {0xFFFFFFFFu, 9 * kPacket}});
    file.insert(file.end(), table.begin(), table.end());
    Parsed p(file);
    ASSERT_EQ(p.result, 0);
    ASSERT_EQ(asf_index_object_stream_count(p.ctx), 2);
    EXPECT_EQ(asf_index_object_stream(p.ctx, 0), 2);
    EXPECT_EQ(asf_index_object_stream(p.ctx, 1), 1);
    EXPECT_EQ(asf_index_object_interval_ms(p.ctx), 2000);
    EXPECT_EQ(asf_index_object_entry_count(p.ctx), 3);
    struct Case {
        int column;
        int64_t entry;
        int64_t packet;
    } cases[] = {
        {0, 0, 0}, {1, 0, 0}, {0, 1, 3}, {1, 1, 5},  // an offset inside a packet names that packet
        {0, 2, -1},                                  // all ones: no packet
        {1, 2, 9},
        {2, 0, -1}, {-1, 0, -1}, {0, 3, -1}, {0, -1, -1},  // outside the table
    };
    for (const Case &c : cases)
        EXPECT_EQ(asf_index_object_packet(p.ctx, c.column, c.entry), c.packet) << c.column << " " << c.entry;
    EXPECT_EQ(asf_index_object_stream(p.ctx, 2), 0);
    EXPECT_EQ(asf_index_object_stream(p.ctx, -1), 0);
}

TEST(IndexObjectAccess, NoneWithoutTheObjectOrBeforeTheParse) {
    Parsed without(ten_seconds());
    ASSERT_EQ(without.result, 0);
    EXPECT_EQ(asf_index_object_stream_count(without.ctx), 0);
    EXPECT_EQ(asf_index_object_interval_ms(without.ctx), 0);
    EXPECT_EQ(asf_index_object_entry_count(without.ctx), 0);
    EXPECT_EQ(asf_index_object_packet(without.ctx, 0, 0), -1);
    MemoryIo mem(fixture::Bytes{});
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    EXPECT_EQ(asf_index_object_stream_count(ctx), 0);
    EXPECT_EQ(asf_index_object_packet(ctx, 0, 0), -1);
    asf_destroy(ctx);
    EXPECT_EQ(asf_index_object_stream_count(nullptr), 0);
    EXPECT_EQ(asf_index_object_packet(nullptr, 0, 0), -1);
}

}  // namespace
