// Inputs found by the fuzz targets (fuzz/), each reduced to the fixture
// that shows its fault. They run in both builds; the sanitizer build is the
// one that turns an overflow or an out-of-bounds access into a failure.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstdint>

#include "support/asf_writer.h"
#include "support/memory_io.h"

using fixture::Bytes;
using testing_io::MemoryIo;

namespace {

constexpr int64_t kInt64Min = INT64_MIN;

struct Parsed {
    explicit Parsed(Bytes file) : mem(std::move(file)), ctx(asf_create(mem.io(), nullptr)) {}
    ~Parsed() { asf_destroy(ctx); }
    MemoryIo mem;
    asf_context_t *ctx;
};

// Object Size - 30 of a Header Object whose size has its top bit set
// overflowed before the walk could refuse the negative length.
TEST(FuzzRegression, HeaderObjectSizeInt64MinWalksNothing) {
    // The writer takes a negative size as "compute it", so the bytes are spelled out.
    Bytes file = fixture::Writer().guid(ASF_Header_Object).u64(static_cast<uint64_t>(kInt64Min)).u32(0).u8(1).u8(2);
    Parsed p(file);
    int64_t data_size = 7;
    EXPECT_EQ(asf_parseheader_only(p.ctx, &data_size), 1);  // no Data Object at offset 30
    EXPECT_EQ(data_size, 7);
}

// A preroll from the file with its top bit set made play duration minus
// preroll overflow. The result wraps as the unsigned arithmetic does.
TEST(FuzzRegression, DurationWithPrerollNearInt64MinDoesNotOverflow) {
    fixture::FileProps props;
    props.play_duration = 9223650935149910000u;  // 922,365,093,514,991 ms
    props.preroll = 0x8000fb2be6f2ea55u;
    props.max_packet_size = 512;
    Parsed p(fixture::cat({fixture::header_object({fixture::file_properties(props)}), fixture::data_object({}, 0)}));
    int64_t data_size = 0;
    ASSERT_EQ(asf_parseheader_only(p.ctx, &data_size), 0);
    uint64_t ms = props.play_duration / 10000u;
    EXPECT_EQ(asf_duration(p.ctx), static_cast<int64_t>(ms - props.preroll));
}

}  // namespace
