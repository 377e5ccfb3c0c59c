// Inputs found by the fuzz targets (fuzz/), each reduced to the fixture
// that shows its fault. They run in both builds; the sanitizer build is the
// one that turns an overflow or an out-of-bounds access into a failure.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstdint>

#include "support/asf_writer.h"
#include "support/header_objects.h"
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

namespace {

// One audio stream (1) in 512-byte packets; the Data Object declares
// data_size, whatever the file holds.
Bytes one_payload_file(uint32_t object_size, int64_t data_size) {
    fixture::FileProps props;
    props.data_packets = 1;
    props.min_packet_size = props.max_packet_size = 512;
    Bytes packet = fixture::Writer()
                       .u8(0x82).u16(0).u8(0x08).u8(0x5D).u8(0).u32(0).u16(0)   // single payload, padding 0
                       .u8(0x81).u8(1).u32(0).u8(8).u32(object_size).u32(3000)  // stream 1, object 1, offset 0
                       .zeros(512 - 24);
    return fixture::cat({fixture::header_object({fixture::file_properties(props), fixture::audio_stream(1)}),
                         fixture::data_object({packet}, 1, data_size)});
}

// A Media Object Size bounded only by the Data Object's declared size let a
// 1 KB file with a Data Object claiming exabytes allocate gigabytes for one
// object that can never complete. The file's length bounds it too.
TEST(FuzzRegression, ObjectLargerThanTheFileIsNotAllocated) {
    struct Case {
        const char *what;
        uint32_t object_size;
        int64_t data_size;
        bool assembled;
    } cases[] = {
        {"object spanning packets of a whole file", 1000, -1, false},
        {"object beyond a Data Object claiming 2^62 bytes", 0x7fff0000, int64_t{1} << 62, false},
        {"object of two packets in a file of one", 1000, int64_t{1} << 62, false},
        {"object within its packet, Data Object claiming 2^62", 488, int64_t{1} << 62, true},
    };
    for (const Case &c : cases) {
        Parsed p(one_payload_file(c.object_size, c.data_size));
        ASSERT_EQ(asf_parseheader(p.ctx), 0) << c.what;
        xmedia_packet_t *pkt = nullptr;
        asf_parse(p.ctx, &pkt);
        bool assembled = pkt != nullptr || asf_stream(p.ctx, 0)->packet != nullptr;
        EXPECT_EQ(assembled, c.assembled) << c.what;
        asf_packet_unref(pkt);
    }
}

}  // namespace

namespace {

// The same preroll made asf_packet_pts overflow (pts / 1000 - preroll).
TEST(FuzzRegression, PacketPtsWithPrerollNearInt64MinDoesNotOverflow) {
    MemoryIo mem;
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    ctx->preroll = INT64_MIN + 720;
    xmedia_packet_t *pkt = xmedia_packet_new(0, 4);
    pkt->pts = 2000000;
    EXPECT_EQ(asf_packet_pts(pkt, ctx), static_cast<int64_t>(2000u - static_cast<uint64_t>(ctx->preroll)));
    pkt->pts = -1;
    EXPECT_EQ(asf_packet_pts(pkt, ctx), -1);
    asf_packet_unref(pkt);
    asf_destroy(ctx);
}

}  // namespace

#include "support/timed_file.h"

namespace {

// Packets larger than the send-time search's closing distance: the search
// kept adjacent bounds and probed its lower one for ever (found by the
// demux fuzz target). Every seek must end, whatever it lands on.
TEST(FuzzRegression, KeySeekOverPacketsLargerThanTheSearchWindowEnds) {
    fixture::TimedFile spec;
    spec.packet_size = 32768;
    for (uint32_t i = 0; i < 8; ++i) spec.objects.push_back({1, i * 1000, 30000, i % 4 == 0});
    Parsed p(fixture::build_timed_file(spec));
    ASSERT_EQ(asf_parseheader(p.ctx), 0);
    for (int64_t t_ms : {500, 2500, 3500, 6999, 20000}) {
        for (int direction : {0, 1}) {
            SCOPED_TRACE(t_ms);
            const int r = asf_seek_key(p.ctx, t_ms * 1000, 0, direction);
            EXPECT_TRUE(r == 0 || r == 1) << r;
        }
    }
}

}  // namespace
