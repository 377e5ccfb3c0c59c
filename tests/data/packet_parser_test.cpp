// The data packet reader: error correction and resynchronisation, parsing
// information, payload headers, and the asf_parse loop with its results,
// packet budget, end of data and streaming switch.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "asf/data/packet_parser.h"
#include "support/asf_writer.h"
#include "support/corpus_report.h"
#include "support/header_objects.h"
#include "support/packet_writer.h"

using fixture::Bytes;
using fixture::cat;
using fixture::DemuxContext;
using fixture::Packet;
using fixture::Payload;
using fixture::payload;

namespace {

constexpr int kAudio = 1;

// One packet of `size` bytes holding one whole object of stream 1.
Bytes one_object_packet(uint32_t size, uint32_t number, uint8_t fill, uint32_t length = 20) {
    Packet p;
    p.size = size;
    p.payloads = {payload(1, number, 0, length, 1000 + number, Bytes(length, fill))};
    return fixture::packet(p);
}

int parse_once(asf_context_t *ctx, xmedia_packet_t **out) {
    *out = nullptr;
    return asf_parse(ctx, out);
}

// ---------------------------------------------------------------------------
// Error correction, parsing information, payload header

TEST(PacketStart, UsualErrorCorrectionAndParsingInformation) {
    // 0x82: error correction present, type 0, two bytes of data. 0x09: several
    // payloads, padding length as a byte. 0x5D: replicated length as a byte,
    // offset as 4 bytes, object number as a byte.
    Bytes data = fixture::Writer()
                     .u8(0x82).u8(0x00).u8(0x00)  // error correction
                     .u8(0x09).u8(0x5D)           // length type flags, property flags
                     .u8(0x00)                    // padding length
                     .u32(0).u16(0)               // send time, duration
                     .u8(0x82)                    // payload flags: 2 payloads, lengths as words
                     .done();
    DemuxContext d(data, 512);
    d.ctx->packet_left = 512;
    EXPECT_EQ(asfkit::asf_read_error_correction(d.ctx), asfkit::kEcParsingInfo);
    EXPECT_EQ(d.ctx->packet_used, 3);
    EXPECT_EQ(asfkit::asf_read_parsing_info(d.ctx, false), 0);
    EXPECT_EQ(d.ctx->length_type_flags, 0x09);
    EXPECT_EQ(d.ctx->property_flags, 0x5D);
    EXPECT_EQ(d.ctx->packet_used, 13);
    EXPECT_EQ(d.ctx->packet_left, 512u - 13u);
    EXPECT_EQ(d.ctx->payloads_left, 2);
    EXPECT_EQ(d.ctx->payload_length_type, 2);
}

TEST(PacketStart, FirstByteWithBit7ClearIsTheLengthTypeFlags) {
    // What GStreamer writes: no error correction part at all.
    Packet p;
    p.error_correction = {};
    p.size = 256;
    p.payloads = {payload(1, 0, 0, 30, 40, Bytes(30, 'g'))};
    Bytes bytes = fixture::packet(p);
    ASSERT_EQ(bytes[0], 0x08);
    DemuxContext d(bytes, 256);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    ASSERT_EQ(parse_once(d.ctx, &pkt), 0);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(Bytes(pkt->data, pkt->data + pkt->size), Bytes(30, 'g'));
    asf_packet_unref(pkt);
    // The flags, property flags, padding byte, send time and duration.
    EXPECT_EQ(d.ctx->packet_used, 9);
}

TEST(PacketStart, SizedValuesByLengthType) {
    Bytes data = fixture::Writer().u8(0xAB).u16(0xBEEF).u32(0xDEADBEEF).done();
    testing_io::MemoryIo mem(data);
    int count = 0;
    EXPECT_EQ(asfkit::asf_read_sized_value(mem.io(), 0, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(asfkit::asf_read_sized_value(mem.io(), 1, &count), 0xAB);
    EXPECT_EQ(asfkit::asf_read_sized_value(mem.io(), 2, &count), 0xBEEF);
    EXPECT_EQ(static_cast<uint32_t>(asfkit::asf_read_sized_value(mem.io(), 3, &count)), 0xDEADBEEFu);
    EXPECT_EQ(count, 7);
}

TEST(PacketStart, SinglePayloadFillsThePacketUpToThePadding) {
    // 512 - 3 (error correction) - 9 (parsing information) - 15 (payload
    // header with R = 8) - 100 (padding) = 385.
    Packet p;
    p.size = 512;
    p.payloads = {payload(1, 0, 0, 385, 10, Bytes(385, 's'))};
    Bytes bytes = fixture::packet(p);
    EXPECT_EQ(fixture::length_type_flags(p), 0x08);
    EXPECT_EQ(fixture::property_flags(p), 0x5D);
    DemuxContext d(bytes, 512);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    ASSERT_EQ(parse_once(d.ctx, &pkt), 0);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(d.ctx->padding_length, 100);
    EXPECT_EQ(d.ctx->payload_length, 385u);
    EXPECT_EQ(pkt->size, 385);
    asf_packet_unref(pkt);
    EXPECT_EQ(d.mem.pos(), 512);  // past the padding
}

TEST(PacketStart, PacketLengthFieldBoundsASinglePayload) {
    // A packet shorter than the maximum packet size states its length.
    // 200 - 3 (error correction) - 11 (parsing information) - 15 = 171.
    Packet p;
    p.packet_length_type = fixture::kWord;
    p.packet_length = 200;
    p.payloads = {payload(1, 0, 0, 171, 10, Bytes(171, 'l'))};
    DemuxContext d(cat({fixture::packet(p), Bytes(312, 0)}), 512);
    d.add_stream(1, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 1);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].data.size(), 171u);
}

// Every length type of every sized field: two payloads, each its own object,
// come out whatever widths the packet uses.
struct LengthTypes {
    int packet_length, sequence, padding, object_number, offset, payload_length;
};

class PacketLengthTypes : public ::testing::TestWithParam<LengthTypes> {};

TEST_P(PacketLengthTypes, PayloadsComeOutWhateverTheFieldWidths) {
    const LengthTypes t = GetParam();
    Packet p;
    p.size = 300;
    p.packet_length_type = t.packet_length;
    p.sequence_type = t.sequence;
    p.padding_length_type = t.padding;
    p.object_number_type = t.object_number;
    p.offset_type = t.offset;
    p.payload_length_type = t.payload_length;
    p.payloads = {payload(1, 3, 0, 50, 100, Bytes(50, 'a')), payload(2, 4, 0, 60, 200, Bytes(60, 'b'))};
    if (t.padding == fixture::kAbsent) p.size = 0;
    DemuxContext d(cat({fixture::packet(p), Bytes(300, 0)}), 300);
    d.add_stream(1, kAudio);
    d.add_stream(2, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 2);
    ASSERT_EQ(out.objects.size(), 2u);
    EXPECT_EQ(out.objects[0].stream, 1);
    EXPECT_EQ(out.objects[0].data, Bytes(50, 'a'));
    EXPECT_EQ(out.objects[0].pts, 100);
    EXPECT_EQ(out.objects[1].stream, 2);
    EXPECT_EQ(out.objects[1].data, Bytes(60, 'b'));
    EXPECT_EQ(out.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, PacketLengthTypes,
    ::testing::Values(LengthTypes{0, 0, 1, 1, 3, 2}, LengthTypes{1, 0, 0, 0, 0, 1}, LengthTypes{2, 0, 2, 2, 2, 2},
                      LengthTypes{3, 0, 3, 3, 1, 3}, LengthTypes{2, 1, 1, 1, 3, 2}, LengthTypes{0, 0, 2, 3, 2, 1}));

TEST(PacketStart, ReplicatedLengthTypeOtherThanByteRejectsThePacket) {
    Packet bad;
    bad.size = 512;
    bad.replicated_type = fixture::kWord;
    bad.payloads = {payload(1, 0, 0, 20, 5, Bytes(20, 'x'))};
    DemuxContext d(cat({fixture::packet(bad), one_object_packet(512, 1, 'y')}), 512);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    EXPECT_EQ(parse_once(d.ctx, &pkt), 2);
    EXPECT_EQ(pkt, nullptr);
    EXPECT_EQ(d.ctx->payloads_left, 0);
    // The next call realigns to the next packet boundary.
    EXPECT_EQ(parse_once(d.ctx, &pkt), 0);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(pkt->data[0], 'y');
    EXPECT_EQ(asf_packet_pos(pkt), 512 + 3 + 10 + 15);  // padding length as a word
    asf_packet_unref(pkt);
}

TEST(PacketStart, NonZeroSequenceRejectsThePacket) {
    Packet bad;
    bad.size = 256;
    bad.sequence_type = fixture::kByte;
    bad.sequence = 1;
    bad.payloads = {payload(1, 0, 0, 20, 5, Bytes(20, 'x'))};
    DemuxContext d(fixture::packet(bad), 256);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    EXPECT_EQ(parse_once(d.ctx, &pkt), 2);
    // Only the error correction part was subtracted, none of the parsing
    // information.
    EXPECT_EQ(d.ctx->packet_left, 256u - 3u);
}

TEST(PayloadHeader, PayloadBeyondItsObjectIsRejected) {
    Packet p;
    p.size = 512;
    p.payloads = {payload(1, 0, 0, 30, 6, Bytes(30, 'z')),
                  payload(1, 1, 90, 100, 5, Bytes(20, 'x'))};  // 90 + 20 > 100
    DemuxContext d(cat({fixture::packet(p), one_object_packet(512, 2, 'n')}), 512);
    d.add_stream(1, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 3);
    EXPECT_EQ(out.errors, 1);
    // The rejected payload was the packet's last: the next call starts the
    // next packet.
    ASSERT_EQ(out.objects.size(), 2u);
    EXPECT_EQ(out.objects[0].data, Bytes(30, 'z'));
    EXPECT_EQ(out.objects[1].data[0], 'n');
}

TEST(PayloadHeader, OffsetPlusLengthIsComparedWithoutWrapping) {
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would pass for an
    // object of 0x20 bytes and write far outside it.
    Packet p;
    p.size = 256;
    p.offset_type = fixture::kDword;
    p.multiple = 1;
    p.payloads = {payload(1, 2, 0xFFFFFFF0u, 0x20, 5, Bytes(0x20, 'w'))};
    DemuxContext d(fixture::packet(p), 256);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    EXPECT_EQ(parse_once(d.ctx, &pkt), 2);
    EXPECT_EQ(pkt, nullptr);
}

TEST(PayloadHeader, HeaderPastThePacketEndLeavesNothingToRead) {
    // A 20-byte packet: 13 bytes of packet header leave 7, and the payload
    // header alone takes 17. The bytes behind the packet are not its data.
    Packet p;
    p.multiple = 1;
    p.payloads = {payload(1, 0, 0, 5, 5, Bytes(5, 'q'))};
    Bytes bytes = fixture::packet(p);
    DemuxContext d(cat({bytes, Bytes(40, 0)}), 20);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    EXPECT_EQ(parse_once(d.ctx, &pkt), 0);
    EXPECT_EQ(pkt, nullptr);
    EXPECT_EQ(d.ctx->packet_left, 0u);
}

TEST(PayloadHeader, ReplicatedDataShorterThanEightIsSkipped) {
    Packet p;
    p.size = 256;
    Payload pl;
    pl.replicated = {1, 2, 3, 4, 5};
    pl.data = Bytes(40, 'r');
    pl.offset = 77;  // ignored: such a payload always starts its own object
    p.payloads = {pl};
    DemuxContext d(fixture::packet(p), 256);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    ASSERT_EQ(parse_once(d.ctx, &pkt), 0);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(d.ctx->replicated_length, 5u);
    EXPECT_EQ(d.ctx->object_offset, 0u);
    EXPECT_EQ(d.ctx->presentation_time, -1);
    EXPECT_EQ(pkt->size, static_cast<int>(d.ctx->payload_length));
    EXPECT_EQ(asf_packet_pts(pkt, d.ctx), -1);
    asf_packet_unref(pkt);
}

TEST(PayloadHeader, LongExtensionDataGoesToAFreshHeapBlockEachTime) {
    Bytes ext1(40, 0x11);
    Bytes ext2(40, 0x22);
    Packet p;
    p.size = 512;
    p.payloads = {payload(1, 0, 0, 10, 5, Bytes(10, 'a'), ext1), payload(1, 1, 0, 10, 6, Bytes(10, 'b'), ext2)};
    DemuxContext d(fixture::packet(p), 512);
    d.add_stream(1, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx, 2);
    ASSERT_EQ(out.objects.size(), 2u);
    EXPECT_EQ(d.ctx->replicated_length, 48u);
    EXPECT_EQ(out.objects[0].ext, ext1);
    EXPECT_EQ(out.objects[1].ext, ext2);
    ASSERT_NE(d.ctx->replicated_heap, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(d.ctx->replicated_heap), static_cast<uint8_t *>(d.ctx->replicated_heap) + 40),
              ext2);
}

// ---------------------------------------------------------------------------
// Opaque and damaged packets, resynchronisation

TEST(DamagedPackets, OpaquePacketIsSkippedWhole) {
    DemuxContext d(cat({fixture::opaque_packet(512), one_object_packet(512, 0, 'o')}), 512);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    EXPECT_EQ(parse_once(d.ctx, &pkt), 0);
    EXPECT_EQ(pkt, nullptr);
    EXPECT_EQ(d.ctx->packet_used, 3);
    EXPECT_EQ(d.mem.pos(), 512);
    EXPECT_EQ(parse_once(d.ctx, &pkt), 0);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(pkt->data[0], 'o');
    asf_packet_unref(pkt);
}

TEST(DamagedPackets, RejectedFirstByteIsScannedPastToTheNextPacket) {
    // 0x85 has bit 7 set and fails the flags test. Inside the damaged packet
    // lies what looks like a whole packet start; it is not on the packet
    // grid, and is not taken for one.
    Bytes damaged = cat({Bytes{0x85, 0x00}, one_object_packet(0, 9, 'f'), Bytes(512, 0)});
    damaged.resize(512);
    DemuxContext d(cat({damaged, one_object_packet(512, 1, 'n')}), 512);
    d.add_stream(1, kAudio);
    d.ctx->packets_left = 2;
    fixture::Demuxed out = fixture::demux_all(d.ctx);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].data[0], 'n');
    EXPECT_EQ(out.errors, 0);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(d.ctx->packets_left, 0);  // the damaged packet counted too
}

TEST(DamagedPackets, OpaqueMarkerFoundByTheScanEndsThePacket) {
    // Damaged first byte, then an opaque-marked flags byte at offset 5: the
    // rest of the packet, up to the packet boundary, is skipped.
    Bytes damaged = fixture::Writer().u8(0x85).u8(0x07).u8(0x00).u8(0x44).u8(0x01).u8(0x92).u8(0).u8(0).done();
    damaged.resize(256, 0x01);
    DemuxContext d(cat({damaged, one_object_packet(256, 1, 'm')}), 256);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    EXPECT_EQ(parse_once(d.ctx, &pkt), 0);
    EXPECT_EQ(pkt, nullptr);
    EXPECT_EQ(d.mem.pos(), 256);
    EXPECT_EQ(parse_once(d.ctx, &pkt), 0);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(pkt->data[0], 'm');
    asf_packet_unref(pkt);
}

TEST(DamagedPackets, StreamingScanGoesOnToAnOpaqueMarker) {
    // Without the packet grid the scan reads on; the packet after the
    // opaque marker's two bytes of data follows directly.
    Bytes junk = fixture::Writer().u8(0x85).u8(0x82).u8(0x00).u8(0x00).u8(0x31).u8(0x92).u8(0xEE).u8(0xEE).done();
    Packet p;
    p.multiple = 1;
    p.payloads = {payload(1, 0, 0, 12, 70, Bytes(12, 'k'))};
    DemuxContext d(cat({junk, fixture::packet(p)}), 4096);
    d.add_stream(1, kAudio);
    asf_set_streaming(d.ctx, 1);
    fixture::Demuxed out = fixture::demux_all(d.ctx);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].data, Bytes(12, 'k'));
    EXPECT_EQ(out.errors, 0);
}

TEST(DamagedPackets, ScanEndsAtTheEndOfTheFileAndOnAReadFailure) {
    for (bool failure : {false, true}) {
        SCOPED_TRACE(failure ? "read failure" : "end of file");
        Bytes junk(300, 0x00);
        junk[0] = 0x85;
        DemuxContext d(junk, 4096);
        asf_set_streaming(d.ctx, 1);
        if (failure) {
            d.mem.only_kind = true;
            d.mem.kind = testing_io::Op::Read;
            d.mem.fail_call = 50;
        }
        xmedia_packet_t *pkt = nullptr;
        EXPECT_EQ(parse_once(d.ctx, &pkt), 1);
        EXPECT_EQ(parse_once(d.ctx, &pkt), 1);
    }
}

TEST(DamagedPackets, ScanStopsAtTheEndOfTheData) {
    // Behind the data lies an opaque-looking byte; the scan must not reach it.
    Bytes bytes = fixture::Writer().u8(0x85).u8(0x00).u8(0x00).u8(0x00).u8(0x92).u8(0x00).u8(0x00).done();
    DemuxContext d(bytes, 4096);
    asf_set_streaming(d.ctx, 1);
    d.ctx->data_size = 50 + 4;  // the data ends at offset 4
    xmedia_packet_t *pkt = nullptr;
    EXPECT_EQ(parse_once(d.ctx, &pkt), 1);
    EXPECT_EQ(d.mem.pos(), 4);
}

// ---------------------------------------------------------------------------
// The asf_parse loop: budget, end of data, streaming
TEST(DataEnd, WhatTheDataObjectSizeTellsOfTheEnd) {
    struct {
        int64_t data_offset, data_size;
        uint8_t broadcast;
        int64_t end;
    } cases[] = {
        {5050, 1000050, 0, 1005050},
        {5050, 0, 0, INT64_MAX},                   // unknown
        {5050, 50, 1, INT64_MAX},                  // a live recording's placeholder
        {5050, 3250, 1, 8250},                     // a broadcast file with a real size
        {5050, 50, 0, 5050},                       // no packets
        {5050, INT64_MAX, 0, INT64_MAX},           // saturates
        {0, INT64_MIN, 0, INT64_MIN},              // -50 + INT64_MIN saturates
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data_size);
        asf_context_t ctx{};
        ctx.data_offset = c.data_offset;
        ctx.data_size = c.data_size;
        ctx.broadcast = c.broadcast;
        EXPECT_EQ(asfkit::data_end(&ctx), c.end);
    }
}


TEST(ParseLoop, NoPacketSizeMeansNoData) {
    DemuxContext d(one_object_packet(256, 0, 'a'), 0);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    EXPECT_EQ(parse_once(d.ctx, &pkt), 1);
    EXPECT_EQ(pkt, nullptr);
}

TEST(ParseLoop, ObjectCompletedMidPacketReturnsAtOnceAndTheNextCallGoesOn) {
    Packet p;
    p.size = 512;
    p.payloads = {payload(1, 0, 0, 10, 5, Bytes(10, '1')), payload(1, 1, 0, 10, 6, Bytes(10, '2')),
                  payload(1, 2, 0, 10, 7, Bytes(10, '3'))};
    DemuxContext d(fixture::packet(p), 512);
    d.add_stream(1, kAudio);
    d.ctx->packets_left = 1;
    xmedia_packet_t *pkt = nullptr;
    ASSERT_EQ(parse_once(d.ctx, &pkt), 0);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(pkt->data[0], '1');
    asf_packet_unref(pkt);
    EXPECT_EQ(d.ctx->payloads_left, 2);
    EXPECT_EQ(d.ctx->packets_left, 1);  // the packet is not finished
    ASSERT_EQ(parse_once(d.ctx, &pkt), 0);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(pkt->data[0], '2');
    asf_packet_unref(pkt);
    ASSERT_EQ(parse_once(d.ctx, &pkt), 0);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(pkt->data[0], '3');
    asf_packet_unref(pkt);
    EXPECT_EQ(d.ctx->packets_left, 0);
    EXPECT_EQ(parse_once(d.ctx, &pkt), 1);
}

TEST(ParseLoop, OnePacketLeftEndsANonBroadcastFileOnly) {
    for (uint32_t flags : {0x2u, 0x3u}) {
        SCOPED_TRACE(flags);
        DemuxContext d(cat({one_object_packet(256, 0, 'a'), one_object_packet(256, 1, 'b')}), 256);
        d.add_stream(1, kAudio);
        d.ctx->flags = flags;
        d.ctx->broadcast = static_cast<uint8_t>(flags & 1);
        d.ctx->packets_left = 1;
        fixture::Demuxed out = fixture::demux_all(d.ctx);
        bool broadcast = (flags & 1) != 0;
        EXPECT_EQ(out.objects.size(), broadcast ? 2u : 1u);
        EXPECT_EQ(d.ctx->packets_left, broadcast ? 1 : 0);
        EXPECT_EQ(out.result, 1);
    }
}

TEST(ParseLoop, BudgetBelowZeroIsNoLimitAndNeverCountsDown) {
    // -1 after asf_reset; the smallest 64-bit value from a Data Packets
    // Count with its top bit set would overflow if counted down.
    for (int64_t budget : {int64_t{-1}, INT64_MIN}) {
        SCOPED_TRACE(budget);
        DemuxContext d(cat({one_object_packet(256, 0, 'a'), one_object_packet(256, 1, 'b')}), 256);
        d.add_stream(1, kAudio);
        d.ctx->packets_left = budget;
        fixture::Demuxed out = fixture::demux_all(d.ctx);
        EXPECT_EQ(out.objects.size(), 2u);
        EXPECT_EQ(d.ctx->packets_left, budget);
    }
}

TEST(ParseLoop, PacketWithoutPayloadsIsConsumed) {
    Packet p;
    p.size = 128;
    p.multiple = 1;
    p.payload_count = 0;
    DemuxContext d(cat({fixture::packet(p), one_object_packet(128, 0, 'e')}), 128);
    d.add_stream(1, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].data[0], 'e');
}

TEST(ParseLoop, PayloadOfAnUnknownStreamIsPassedOver) {
    Packet p;
    p.size = 256;
    p.payloads = {payload(5, 0, 0, 10, 5, Bytes(10, 'u')), payload(1, 0, 0, 10, 6, Bytes(10, 'k'))};
    DemuxContext d(fixture::packet(p), 256);
    d.add_stream(1, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.objects[0].data, Bytes(10, 'k'));
    EXPECT_EQ(out.errors, 0);
}

TEST(ParseLoop, TruncatedPacketStopsTheReader) {
    Bytes bytes = one_object_packet(256, 0, 't', 100);
    bytes.resize(60);
    DemuxContext d(bytes, 256);
    d.add_stream(1, kAudio);
    fixture::Demuxed out = fixture::demux_all(d.ctx);
    EXPECT_EQ(out.objects.size(), 0u);
    EXPECT_EQ(out.result, 1);
}

TEST(ParseLoop, StreamingReadsPacketsBackToBack) {
    // Packets without padding, shorter than the packet size: only the
    // streaming reader finds the second one.
    Packet p;
    p.multiple = 1;
    p.payloads = {payload(1, 0, 0, 8, 5, Bytes(8, 'a'))};
    Bytes first = fixture::packet(p);
    p.payloads = {payload(1, 1, 0, 8, 6, Bytes(8, 'b'))};
    Bytes bytes = cat({first, fixture::packet(p), Bytes(1024, 0)});
    for (int streaming : {0, 1}) {
        SCOPED_TRACE(streaming);
        DemuxContext d(bytes, 512);
        d.add_stream(1, kAudio);
        d.ctx->packets_left = 2;
        asf_set_streaming(d.ctx, streaming);
        fixture::Demuxed out = fixture::demux_all(d.ctx);
        ASSERT_EQ(out.objects.size(), streaming ? 2u : 1u);
        EXPECT_EQ(out.objects[0].data[0], 'a');
        if (streaming) {
            EXPECT_EQ(out.objects[1].data[0], 'b');
            EXPECT_EQ(out.objects[1].pos, static_cast<int64_t>(first.size()) + 3 + 10 + 17);
        }
    }
}

// A whole file: the header parse, then reading after asf_reset (no packet
// budget, as after every seek) with a Simple Index behind the data.
TEST(ParseLoop, ReadingAfterResetEndsExactlyAtTheEndOfTheData) {
    fixture::FileProps fp;
    fp.max_packet_size = 256;
    fp.data_packets = 2;
    Bytes file = fixture::demux_file({fixture::file_properties(fp), fixture::audio_stream(1)},
                                     {one_object_packet(256, 0, 'a'), one_object_packet(256, 1, 'b')},
                                     {fixture::simple_index({10000000, 1, {0x82828282u, 0x09090909u}})});
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    int r = -1;
    corpus_report::capture_stdout([&] { r = asf_parseheader(ctx); });
    ASSERT_EQ(r, 0);
    asf_reset(ctx);
    fixture::Demuxed out = fixture::demux_all(ctx);
    EXPECT_EQ(out.objects.size(), 2u);
    EXPECT_EQ(out.errors, 0);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(mem.pos(), asf_indexobject_offset(ctx));  // nothing behind the data was read
    asf_destroy(ctx);
}

TEST(ParseLoop, EndAfterAPacketRejectedInTheLastPacketIsNotPassed) {
    // The last packet is rejected mid-way; realigning lands on the end of the
    // data, where the reader stops instead of reading the index as a packet.
    Packet bad;
    bad.size = 256;
    bad.replicated_type = fixture::kWord;
    bad.payloads = {payload(1, 0, 0, 20, 5, Bytes(20, 'x'))};
    DemuxContext d(cat({one_object_packet(256, 0, 'a'), fixture::packet(bad), fixture::opaque_packet(256)}), 256);
    d.add_stream(1, kAudio);
    d.ctx->data_size = 50 + 512;
    d.ctx->data_offset = 0;
    fixture::Demuxed out = fixture::demux_all(d.ctx);
    EXPECT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.errors, 1);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(d.mem.pos(), 512);
}

TEST(ParseLoop, BroadcastPlaceholdersGiveNoBudgetAndNoEnd) {
    // A live recording: Data Packets Count 0, Data Object size 50.
    fixture::FileProps fp;
    fp.max_packet_size = 256;
    fp.flags = 0x1;
    fp.data_packets = 0;
    Bytes file = fixture::demux_file({fixture::file_properties(fp), fixture::audio_stream(1)},
                                     {one_object_packet(256, 0, 'a'), one_object_packet(256, 1, 'b')}, {}, 50);
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    std::string printed = corpus_report::capture_stdout([&] { EXPECT_EQ(asf_parseheader(ctx), 0); });
    EXPECT_EQ(printed, "");  // nothing walked behind the data
    EXPECT_EQ(ctx->packets_left, -1);
    fixture::Demuxed out = fixture::demux_all(ctx);
    EXPECT_EQ(out.objects.size(), 2u);
    EXPECT_EQ(out.result, 1);
    asf_destroy(ctx);
}

TEST(ParseLoop, BroadcastFileWithRealValuesKeepsThem) {
    fixture::FileProps fp;
    fp.max_packet_size = 256;
    fp.flags = 0x1;
    fp.data_packets = 1;
    Bytes file = fixture::demux_file({fixture::file_properties(fp), fixture::audio_stream(1)},
                                     {one_object_packet(256, 0, 'a')}, {fixture::opaque_packet(256)});
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    corpus_report::capture_stdout([&] { EXPECT_EQ(asf_parseheader(ctx), 0); });
    EXPECT_EQ(ctx->packets_left, 1);
    fixture::Demuxed out = fixture::demux_all(ctx);
    EXPECT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(mem.pos(), asf_indexobject_offset(ctx));  // its Data Object size still ends the data
    asf_destroy(ctx);
}

}  // namespace
