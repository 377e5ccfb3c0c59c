// Media object assembly: payloads gathered into objects, dropped and skipped
// objects, compressed payloads, audio spread, the extension lookup, the
// first video stream, and what failed allocations leave.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asf/data/packet_parser.h"
#include "support/packet_writer.h"
#include "xmedia/alloc.h"

using fixture::Bytes;
using fixture::cat;
using fixture::DemuxContext;
using fixture::payload;

namespace {

constexpr int kAudio = 1;
constexpr int kVideo = 2;

// A packet of several payloads, its padding length a word: 3 bytes of error
// correction and 11 of parsing information before the first payload.
Bytes packet_of(std::vector<fixture::Payload> payloads, uint32_t size = 1024) {
    return fixture::multi_payload_packet(std::move(payloads), size, fixture::kWord);
}

Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

// What asf_parse does at a packet start, for tests that then drive the
// payload steps one by one.
void start_packet(DemuxContext &d) {
    d.ctx->packet_left = d.ctx->max_packet_size;
    d.ctx->packet_used = 0;
    ASSERT_EQ(asfkit::asf_read_error_correction(d.ctx), asfkit::kEcParsingInfo);
    ASSERT_EQ(asfkit::asf_read_parsing_info(d.ctx, false), 0);
}

// One payload: its header, then the assembly step; the assembly's result.
int next_payload(DemuxContext &d, xmedia_packet_t **out) {
    d.ctx->payloads_left = static_cast<int8_t>(d.ctx->payloads_left - 1);
    EXPECT_EQ(asfkit::asf_read_payload_header(d.ctx), 0);
    return asfkit::asf_read_payload_data(d.ctx, out);
}

// ---------------------------------------------------------------------------
// Gathering payloads

TEST(Assembly, ObjectOfThreePayloadsCompletesWithItsLast) {
    Bytes a(100, 'a'), b(100, 'b'), c(100, 'c');
    DemuxContext d(packet_of({payload(1, 4, 0, 300, 900, a), payload(1, 4, 100, 300, 900, b),
                              payload(1, 4, 200, 300, 900, c)}),
                   1024);
    asf_stream_t *st = d.add_stream(1, kAudio);
    d.ctx->preroll = 500;
    xmedia_packet_t *pkt = nullptr;
    ASSERT_EQ(asf_parse(d.ctx, &pkt), 0);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(Bytes(pkt->data, pkt->data + pkt->size), cat({a, b, c}));
    EXPECT_EQ(pkt->pts, 900 * 1000);
    EXPECT_EQ(asf_packet_pts(pkt, d.ctx), 400);
    EXPECT_EQ(asf_packet_dts(pkt, d.ctx), -1);
    // The first payload's data: 3 + 11 (packet) + 17 (payload header).
    EXPECT_EQ(asf_packet_pos(pkt), 31);
    EXPECT_EQ(asf_stream_from_packet(pkt), st);
    EXPECT_EQ(asf_packet_stream_type(pkt), kAudio);
    EXPECT_EQ(st->packet, nullptr);
    EXPECT_EQ(st->object_left, 0);
    EXPECT_EQ(d.ctx->payloads_left, 0);  // completed by the packet's last payload
    asf_packet_unref(pkt);
}

TEST(Assembly, KeyFlagAndTimeComeFromTheFirstPayload) {
    fixture::Payload first = payload(1, 1, 0, 20, 40, Bytes(10, 'k'));
    first.key = true;
    fixture::Payload second = payload(1, 1, 10, 20, 99, Bytes(10, 'l'));
    DemuxContext d(packet_of({first, second}), 512);
    d.add_stream(1, kVideo);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 1);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].key, 1);
    EXPECT_EQ(out.objects[0].pts, 40);
}

TEST(Assembly, ObjectsOfStreamsInterleave) {
    DemuxContext d(packet_of({payload(1, 0, 0, 20, 10, Bytes(10, '1')), payload(2, 0, 0, 10, 11, Bytes(10, '2')),
                              payload(1, 0, 10, 20, 10, Bytes(10, '3'))}),
                   512);
    d.add_stream(1, kAudio);
    d.add_stream(2, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 3);
    ASSERT_EQ(out.objects.size(), 2u);
    EXPECT_EQ(out.objects[0].stream, 2);
    EXPECT_EQ(out.objects[1].stream, 1);
    EXPECT_EQ(out.objects[1].data, cat({Bytes(10, '1'), Bytes(10, '3')}));
}

TEST(Assembly, UnfinishedObjectIsDroppedWhenTheNextStarts) {
    DemuxContext d(packet_of({payload(1, 5, 0, 200, 10, Bytes(100, 'o')), payload(1, 6, 0, 50, 20, Bytes(50, 'n'))}),
                   512);
    asf_stream_t *st = d.add_stream(1, kAudio);
    start_packet(d);
    xmedia_packet_t *out = nullptr;
    ASSERT_EQ(next_payload(d, &out), 0);
    ASSERT_EQ(out, nullptr);
    // Hold a reference to the half-done object to watch the stream let go.
    xmedia_packet_t *old = asf_packet_ref(st->packet);
    EXPECT_EQ(st->object_left, 100);
    ASSERT_EQ(next_payload(d, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->data[0], 'n');
    EXPECT_EQ(asf_packet_unref(old), 0);  // ours was the last reference
    asf_packet_unref(out);
}

TEST(Assembly, NewObjectNumberInMidObjectStartsAnObjectThatCannotComplete) {
    // Object 7 begins at offset 100 (as after a reposition): its bytes go to
    // offset 100, nothing completes it, and object 8 drops it.
    DemuxContext d(packet_of({payload(1, 6, 0, 200, 10, Bytes(100, 's')), payload(1, 7, 100, 200, 20, Bytes(100, 'e')),
                              payload(1, 8, 0, 30, 30, Bytes(30, 'x'))}),
                   512);
    asf_stream_t *st = d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    start_packet(d);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(next_payload(d, &pkt), 0);
    ASSERT_EQ(pkt, nullptr);
    ASSERT_NE(st->packet, nullptr);
    EXPECT_EQ(st->object_number, 7);
    EXPECT_EQ(st->object_left, 100);
    EXPECT_EQ(Bytes(st->packet->data + 100, st->packet->data + 200), Bytes(100, 'e'));
    fixture::Demuxed out = fixture::demux_all(d.ctx, 1);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].data, Bytes(30, 'x'));
}

TEST(Assembly, PayloadsAfterResetAreSkippedUntilAnObjectStarts) {
    DemuxContext d(packet_of({payload(1, 0, 100, 200, 10, Bytes(100, 'r')), payload(1, 1, 0, 40, 20, Bytes(40, 'n'))}),
                   512);
    d.add_stream(1, kAudio);
    asf_reset(d.ctx);
    xmedia_packet_t *pkt = nullptr;
    start_packet(d);
    d.ctx->payloads_left = static_cast<int8_t>(d.ctx->payloads_left - 1);
    ASSERT_EQ(asfkit::asf_read_payload_header(d.ctx), 0);
    uint32_t before = d.ctx->packet_left;
    EXPECT_EQ(asfkit::asf_read_payload_data(d.ctx, &pkt), 0);
    EXPECT_EQ(pkt, nullptr);
    EXPECT_EQ(d.ctx->packet_left, before - 100);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 1);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].data, Bytes(40, 'n'));
}

TEST(Assembly, ContinuationOfAHandedOutObjectIsSkipped) {
    DemuxContext d(packet_of({payload(1, 3, 0, 10, 10, Bytes(10, 'a')), payload(1, 3, 5, 10, 10, Bytes(5, 'z')),
                              payload(1, 4, 0, 10, 20, Bytes(10, 'b'))}),
                   512);
    d.add_stream(1, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 3);
    ASSERT_EQ(out.objects.size(), 2u);
    EXPECT_EQ(out.objects[0].data, Bytes(10, 'a'));
    EXPECT_EQ(out.objects[1].data, Bytes(10, 'b'));
}

TEST(Assembly, ContinuationReachingPastTheBlockIsSkippedAndTheObjectDropped) {
    // The first payload sizes the object at 100 bytes; the second claims an
    // object of 300 and would write bytes 100..199 behind the block.
    DemuxContext d(packet_of({payload(1, 2, 0, 100, 10, Bytes(50, 'a')), payload(1, 2, 50, 300, 10, Bytes(150, 'b')),
                              payload(1, 3, 0, 20, 20, Bytes(20, 'c'))}),
                   512);
    asf_stream_t *st = d.add_stream(1, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 1);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].data, Bytes(20, 'c'));
    EXPECT_EQ(st->packet, nullptr);
}

TEST(Assembly, OverlappingPayloadsDropTheObject) {
    // 60 + 60 bytes for an object of 100: the count of bytes left cannot end
    // at exactly 0.
    DemuxContext d(packet_of({payload(1, 2, 0, 100, 10, Bytes(60, 'a')), payload(1, 2, 40, 100, 10, Bytes(60, 'b')),
                              payload(1, 2, 40, 100, 10, Bytes(60, 'b'))}),
                   512);
    asf_stream_t *st = d.add_stream(1, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 1);
    EXPECT_EQ(out.objects.size(), 0u);
    EXPECT_EQ(st->packet, nullptr);
    EXPECT_EQ(st->object_left, 0);
}

TEST(Assembly, BytesNoPayloadFilledAreZeros) {
    // A repeated payload completes the count of an object whose first half
    // never came: that half reads as zeros, not as old heap contents.
    DemuxContext d(packet_of({payload(1, 9, 100, 200, 10, Bytes(100, 'h')), payload(1, 9, 100, 200, 10, Bytes(100, 'h'))}),
                   512);
    d.add_stream(1, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 1);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].data, cat({Bytes(100, 0), Bytes(100, 'h')}));
}

TEST(Assembly, ObjectLargerThanTheDataIsNotAllocated) {
    // An object size of 1.5 GiB in a file of a few hundred bytes, whether the
    // Data Object's size is unknown, tells the truth, or claims 4 GiB (the
    // file still bounds what an object can hold).
    for (int64_t data_size : {int64_t{0}, int64_t{50 + 512}, int64_t{50} + (int64_t{1} << 32)}) {
        SCOPED_TRACE(data_size);
        DemuxContext d(packet_of({payload(1, 0, 0, 0x60000000u, 10, Bytes(10, 'g')),
                                  payload(1, 1, 0, 10, 20, Bytes(10, 'o'))},
                                 512),
                       512);
        d.ctx->data_size = data_size;
        asf_stream_t *st = d.add_stream(1, kAudio);
        start_packet(d);
        xmedia_packet_t *pkt = nullptr;
        EXPECT_EQ(next_payload(d, &pkt), 0);
        EXPECT_EQ(st->packet, nullptr);  // nothing allocated, the payload skipped
        EXPECT_EQ(st->object_left, 0);
        fixture::Demuxed out = fixture::demux_all(d.ctx, 1);
        ASSERT_EQ(out.objects.size(), 1u);
        EXPECT_EQ(out.objects[0].data, Bytes(10, 'o'));
    }
}

TEST(Assembly, PayloadLongerThanThePacketIsNotRead) {
    fixture::Payload pl = payload(1, 0, 0, 900, 10, Bytes(20, 'p'));
    pl.declared_length = 900;  // more than the packet holds
    DemuxContext d(packet_of({pl}, 512), 512);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    EXPECT_EQ(asf_parse(d.ctx, &pkt), 0);
    EXPECT_EQ(pkt, nullptr);
}

// ---------------------------------------------------------------------------
// Compressed payloads

TEST(Compressed, SubPayloadsFormOneObjectOfTheirDataBytes) {
    Bytes s1 = Bytes(10, '1'), s2 = Bytes(20, '2');
    fixture::Payload pl = fixture::compressed_payload(1, 3, 700, {s1, s2});
    ASSERT_EQ(pl.data.size(), 32u);
    DemuxContext d(packet_of({pl}), 1024);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    ASSERT_EQ(asf_parse(d.ctx, &pkt), 0);
    ASSERT_NE(pkt, nullptr);
    int size = 0;
    uint8_t *data = asf_packet_data(pkt, &size);
    EXPECT_EQ(size, 30);  // the two length bytes are not media data
    EXPECT_EQ(Bytes(data, data + size), cat({s1, s2}));
    EXPECT_EQ(pkt->pts, 700 * 1000);
    // At the first length byte: 3 + 11, then the payload header: stream,
    // object number, presentation time (4), R = 1, delta byte, length (2).
    EXPECT_EQ(asf_packet_pos(pkt), 3 + 11 + 1 + 1 + 4 + 1 + 1 + 2);
    asf_packet_unref(pkt);
}

TEST(Compressed, SubPayloadLongerThanTheRestStopsTheObject) {
    fixture::Payload pl = fixture::compressed_payload(1, 3, 700, {Bytes(10, '1')});
    pl.data.push_back(40);  // a 40-byte sub-payload in 3 remaining bytes
    pl.data.insert(pl.data.end(), {'a', 'b', 'c'});
    DemuxContext d(packet_of({pl}), 1024);
    asf_stream_t *st = d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    start_packet(d);
    ASSERT_EQ(asfkit::asf_read_payload_header(d.ctx), 0);
    uint32_t before = d.ctx->packet_left;
    EXPECT_EQ(asfkit::asf_read_payload_data(d.ctx, &pkt), 0);
    EXPECT_EQ(pkt, nullptr);
    EXPECT_NE(st->packet, nullptr);  // incomplete
    EXPECT_EQ(d.ctx->packet_left, before - 12);  // the rest stays counted
}

TEST(Compressed, PayloadLongerThanThePacketIsAReadFailure) {
    fixture::Payload pl = fixture::compressed_payload(1, 3, 700, {Bytes(10, '1')});
    pl.declared_length = 2000;
    DemuxContext d(packet_of({pl}), 1024);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    EXPECT_EQ(asf_parse(d.ctx, &pkt), 1);
    EXPECT_EQ(pkt, nullptr);
}

// ---------------------------------------------------------------------------
// Audio spread

struct SpreadCase {
    const char *name;
    uint8_t span;
    uint16_t packet, chunk;
    const char *stored;
    const char *delivered;
};

class Spread : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(Spread, DescramblesOnlyWholeChunkObjects) {
    const SpreadCase c = GetParam();
    Bytes stored = text(c.stored);
    DemuxContext d(packet_of({payload(1, 0, 0, static_cast<uint32_t>(stored.size()), 5, stored)}), 512);
    asf_stream_t *st = d.add_stream(1, kAudio);
    st->ds_span = c.span;
    st->ds_packet_size = c.packet;
    st->ds_chunk_size = c.chunk;
    fixture::Demuxed out = fixture::demux_all(d.ctx, 1);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].data, text(c.delivered));
}

INSTANTIATE_TEST_SUITE_P(
    Objects, Spread,
    ::testing::Values(
        // Chunks c0 c1 c2 c3 stored column-wise across 2 rows of 4 bytes.
        SpreadCase{"span2", 2, 4, 2, "c0c1c2c3", "c0c2c1c3"},
        SpreadCase{"span3", 3, 6, 2, "a0a1a2b0b1b2c0c1c2", "a0b0c0a1b1c1a2b2c2"},
        SpreadCase{"short_object", 2, 4, 2, "c0c1c2", "c0c1c2"},
        SpreadCase{"packet_not_whole_chunks", 2, 5, 2, "abcdefghij", "abcdefghij"},
        SpreadCase{"span1", 1, 4, 2, "c0c1c2c3", "c0c1c2c3"}),
    [](const ::testing::TestParamInfo<SpreadCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Extension data and the lookup

class Extension : public ::testing::Test {
protected:
    // Two streams; stream 1 (declared first, list position 1) has Sample
    // Duration (2 bytes) then Encryption Sample ID (8 bytes).
    void SetUp() override {
        Bytes ext = {0xD1, 0xD2, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8};
        d = std::make_unique<DemuxContext>(packet_of({payload(1, 0, 0, 10, 5, Bytes(10, 'x'), ext),
                                                      payload(2, 0, 0, 10, 5, Bytes(10, 'y'))}),
                                           512);
        d->add_stream(1, kAudio);
        d->add_stream(2, kAudio);
        d->ctx->ext_ids[1][0] = ASF_Payload_Extension_System_Sample_Duration;
        d->ctx->ext_sizes[1][0] = 2;
        d->ctx->ext_ids[1][1] = ASF_Payload_Extension_System_Encryption_Sample_ID;
        d->ctx->ext_sizes[1][1] = 8;
        ASSERT_EQ(asf_parse(d->ctx, &with_ext), 0);
        ASSERT_NE(with_ext, nullptr);
        ASSERT_EQ(asf_parse(d->ctx, &without_ext), 0);
        ASSERT_NE(without_ext, nullptr);
    }
    void TearDown() override {
        asf_packet_unref(with_ext);
        asf_packet_unref(without_ext);
    }
    std::unique_ptr<DemuxContext> d;
    xmedia_packet_t *with_ext = nullptr;
    xmedia_packet_t *without_ext = nullptr;
};

TEST_F(Extension, SystemsAreFoundInDeclarationOrder) {
    ASSERT_EQ(with_ext->ext_size, 10);
    struct {
        int row;
        int found;
        Bytes bytes;
    } cases[] = {
        {ASF_Payload_Extension_System_Encryption_Sample_ID, 1, {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8}},
        {ASF_Payload_Extension_System_Sample_Duration, 1, {0xD1, 0xD2}},
        {ASF_Payload_Extension_System_Timecode, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        uint8_t out[255] = {};
        int len = -1;
        EXPECT_EQ(asf_packet_get_extention_system(with_ext, d->ctx, c.row, out, &len), c.found);
        EXPECT_EQ(Bytes(out, out + len), c.bytes);
    }
}

TEST_F(Extension, ObjectWithoutExtensionDataHasNoSystems) {
    uint8_t out[255];
    int len = -1;
    EXPECT_EQ(without_ext->ext_data, nullptr);
    EXPECT_EQ(asf_packet_get_extention_system(without_ext, d->ctx, ASF_Payload_Extension_System_Sample_Duration, out,
                                              &len),
              0);
    EXPECT_EQ(len, 0);
}

TEST_F(Extension, SystemLargerThanTheDataLeftIsNotCopied) {
    d->ctx->ext_sizes[1][1] = 9;  // 2 + 9 > 10
    uint8_t out[255];
    int len = -1;
    EXPECT_EQ(asf_packet_get_extention_system(with_ext, d->ctx, ASF_Payload_Extension_System_Encryption_Sample_ID, out,
                                              &len),
              0);
    EXPECT_EQ(len, 0);
}

TEST_F(Extension, StreamBeyondTheEightSlotsHasNoSystems) {
    for (int n = 3; n <= 9; ++n) d->add_stream(n, kAudio);  // stream 1 now at position 8
    uint8_t out[255];
    int len = -1;
    EXPECT_EQ(asf_packet_get_extention_system(with_ext, d->ctx, ASF_Payload_Extension_System_Sample_Duration, out,
                                              &len),
              0);
    EXPECT_EQ(len, 0);
}

// ---------------------------------------------------------------------------
// The first video stream

TEST(VideoStream, FirstCompletedVideoObjectSetsItOnce) {
    DemuxContext d(packet_of({payload(3, 0, 0, 10, 5, Bytes(10, 'a')), payload(2, 0, 0, 10, 5, Bytes(10, 'v')),
                              payload(1, 0, 0, 10, 5, Bytes(10, 'w'))}),
                   512);
    asf_stream_t *w = d.add_stream(1, kVideo);
    asf_stream_t *v = d.add_stream(2, kVideo);
    d.add_stream(3, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 1);
    EXPECT_EQ(d.ctx->video_stream, nullptr);  // an audio object does not set it
    out = fixture::demux_all(d.ctx, 2);
    ASSERT_EQ(out.objects.size(), 2u);
    EXPECT_EQ(d.ctx->video_stream, v);
    EXPECT_NE(d.ctx->video_stream, w);
    asf_reset(d.ctx);
    EXPECT_EQ(d.ctx->video_stream, v);
}

// ---------------------------------------------------------------------------
// Allocation failures

// Every allocation of the demux of a small file fails in turn: the payload
// whose packet, extension block or replicated_heap could not be had is
// skipped, the rest still comes out, and nothing leaks.
TEST(AssemblyAllocation, EveryAllocationFailingInTurn) {
    Bytes ext_long(40, 0x5A);
    Bytes file = cat({packet_of({payload(1, 0, 0, 20, 5, Bytes(20, 'a'), ext_long),
                                    payload(2, 0, 0, 10, 6, Bytes(10, 'b'), {1, 2}),
                                    payload(1, 1, 0, 10, 7, Bytes(10, 'c'))},
                                   512),
                         packet_of({payload(2, 1, 0, 8, 8, Bytes(8, 'd'))}, 512)});
    auto run = [&](long fail_at, size_t *objects) {
        DemuxContext d(file, 512);
        d.add_stream(1, kAudio);
        d.add_stream(2, kVideo);
        d.ctx->ext_ids[0][0] = ASF_Payload_Extension_System_Sample_Duration;
        d.ctx->ext_sizes[0][0] = 2;
        asfkit::test_fail_allocation_at(fail_at);
        fixture::Demuxed out = fixture::demux_all(d.ctx);
        long used = asfkit::test_allocation_count();
        asfkit::test_fail_allocation_at(0);
        EXPECT_EQ(out.result, 1);
        *objects = out.objects.size();
        return used;
    };
    size_t all = 0;
    long count = run(0, &all);
    ASSERT_EQ(all, 4u);
    ASSERT_GT(count, 4);
    for (long n = 1; n <= count; ++n) {
        SCOPED_TRACE(n);
        size_t objects = 0;
        run(n, &objects);
        // One allocation lost costs at most the one object it was for
        // (demux_all's own copies are test allocations, not counted).
        EXPECT_GE(objects, all - 1);
    }
}

TEST(AssemblyAllocation, LostReplicatedHeapSkipsTheObjectItStarts) {
    DemuxContext d(packet_of({payload(1, 0, 0, 20, 5, Bytes(20, 'a'), Bytes(40, 0x11)),
                              payload(1, 1, 0, 10, 6, Bytes(10, 'b'))}),
                   512);
    d.add_stream(1, kAudio);
    asfkit::test_fail_allocation_at(2);  // after the packet reader's window, replicated_heap
    fixture::Demuxed out = fixture::demux_all(d.ctx);
    asfkit::test_fail_allocation_at(0);
    EXPECT_EQ(d.ctx->replicated_heap, nullptr);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].data, Bytes(10, 'b'));
}

}  // namespace
