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

}  // namespace
