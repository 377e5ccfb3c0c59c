// The packet layout's one verdict, as its three readers see it: the packet
// reader (what asf_parse delivers), the repair's packet check and the light
// scan of the key seek take the same payloads of the same packet.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "asf/data/packet_layout.h"
#include "asf/data/packet_scan.h"
#include "asf/repair/packet_check.h"
#include "support/memory_io.h"
#include "support/packet_writer.h"

using fixture::Bytes;
using fixture::Packet;
using fixture::payload;

namespace {

constexpr uint32_t kSize = 256;

Packet two_objects() {
    Packet p;
    p.size = kSize;
    p.payloads = {payload(1, 0, 0, 20, 100, Bytes(20, 'a')), payload(1, 1, 0, 30, 140, Bytes(30, 'b'))};
    return p;
}

struct Case {
    const char *name;
    Bytes bytes;
    int delivered;                  // objects asf_parse hands out
    asfkit::PacketVerdict verdict;  // the repair's check
    int checked;                    // payloads the check lists
    int starts;                     // object starts the scan lists
};

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"whole", fixture::packet(two_objects()), 2, asfkit::PacketVerdict::kTaken, 2, 2});
    Packet undeclared = two_objects();
    undeclared.payloads[1].stream = 5;
    out.push_back({"undeclared stream", fixture::packet(undeclared), 1, asfkit::PacketVerdict::kDamagedPayloads, 1, 2});
    Packet beyond = two_objects();
    beyond.payloads[1].offset = 25;  // 25 + 30 bytes of a 30-byte object
    out.push_back({"beyond its object", fixture::packet(beyond), 1, asfkit::PacketVerdict::kDamagedPayloads, 1, 1});
    Packet rejected = two_objects();
    rejected.error_correction = {0x85, 0, 0, 0, 0, 0};
    out.push_back({"rejected first byte", fixture::packet(rejected), 0, asfkit::PacketVerdict::kRejected, 0, 0});
    Packet opaque = two_objects();
    opaque.error_correction = {0x92, 0, 0};
    out.push_back({"opaque", fixture::packet(opaque), 0, asfkit::PacketVerdict::kRejected, 0, 0});
    Packet word_replicated = two_objects();
    word_replicated.replicated_type = fixture::kWord;
    out.push_back({"replicated length in a word", fixture::packet(word_replicated), 0,
                   asfkit::PacketVerdict::kRejected, 0, 0});
    Packet sequence = two_objects();
    sequence.sequence_type = fixture::kByte;
    sequence.sequence = 3;
    out.push_back({"sequence number", fixture::packet(sequence), 0, asfkit::PacketVerdict::kRejected, 0, 0});
    Packet huge = two_objects();
    huge.payloads[0].object_size = 0x90000000u;  // larger than any data can carry
    // The check lists it, marked, for the repair to mend its size.
    out.push_back({"implausible object size", fixture::packet(huge), 1, asfkit::PacketVerdict::kDamagedPayloads, 2, 1});
    return out;
}

TEST(PacketLayout, ReaderCheckAndScanTakeTheSamePayloads) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.bytes.size(), kSize);
        fixture::DemuxContext d(c.bytes, kSize);
        d.add_stream(1, 2);
        asf_set_diagnostics(d.ctx, nullptr, nullptr);
        EXPECT_EQ(static_cast<int>(fixture::demux_all(d.ctx).objects.size()), c.delivered);

        asfkit::StreamNumbers streams;
        streams.known[1] = true;
        asfkit::CheckedPacket checked;
        EXPECT_EQ(asfkit::check_packet(c.bytes.data(), c.bytes.size(), streams, false, &checked, kSize), c.verdict);
        EXPECT_EQ(checked.payloads, c.checked);

        asfkit::ScannedPacket scanned;
        asfkit::scan_packet(c.bytes.data(), c.bytes.size(), &scanned);
        EXPECT_EQ(scanned.starts, c.starts);
    }
}

// The repair's check of a packet with bytes behind it (the packets that
// follow it in a window: its fields are loaded unchecked) and of the packet
// alone: the same verdict and the same account, byte for byte, whatever a
// byte of the packet holds.
void expect_same_check(const Bytes &packet, bool strict, const std::string &what) {
    asfkit::StreamNumbers streams;
    streams.known[1] = streams.known[2] = true;
    Bytes behind = packet;
    behind.resize(packet.size() + asfkit::kCursorSlack, 0xA5);
    asfkit::CheckedPacket alone, windowed;
    const auto v1 = asfkit::check_packet(packet.data(), packet.size(), streams, strict, &alone, 1 << 20);
    const auto v2 = asfkit::check_packet(behind.data(), packet.size(), streams, strict, &windowed, 1 << 20, behind.size());
    SCOPED_TRACE(what);
    ASSERT_EQ(v1, v2);
    if (v1 == asfkit::PacketVerdict::kRejected) return;  // nothing of it is used
    ASSERT_EQ(alone.payloads, windowed.payloads);
    EXPECT_EQ(alone.payloads_end, windowed.payloads_end);
    EXPECT_EQ(alone.headers_read, windowed.headers_read);
    EXPECT_EQ(alone.payload_flags_at, windowed.payload_flags_at);
    EXPECT_EQ(alone.stopped, windowed.stopped);
    EXPECT_EQ(alone.undeclared, windowed.undeclared);
    EXPECT_EQ(alone.implausible, windowed.implausible);
    EXPECT_EQ(alone.send_time, windowed.send_time);
    EXPECT_EQ(alone.duration, windowed.duration);
    EXPECT_EQ(alone.padding_beyond, windowed.padding_beyond);
    EXPECT_EQ(alone.padding_at, windowed.padding_at);
    EXPECT_EQ(alone.padding_width, windowed.padding_width);
    EXPECT_EQ(alone.padding_fits, windowed.padding_fits);
    for (int i = 0; i < alone.payloads; ++i) {
        const asfkit::CheckedPayload &a = alone.payload[i], &b = windowed.payload[i];
        EXPECT_EQ(std::make_tuple(a.stream, a.key, a.compressed, a.object_number, a.offset, a.length, a.object_size,
                                  a.pts_ms, a.size_at, a.implausible, a.header, a.end),
                  std::make_tuple(b.stream, b.key, b.compressed, b.object_number, b.offset, b.length, b.object_size,
                                  b.pts_ms, b.size_at, b.implausible, b.header, b.end))
            << "payload " << i;
    }
}

TEST(PacketLayout, CheckWithTheBytesBehindAPacketJudgesAsWithout) {
    std::vector<std::pair<std::string, Bytes>> packets;
    for (const Case &c : cases()) packets.emplace_back(c.name, c.bytes);
    // Real packets: the sample's first ten (512 bytes each).
    const Bytes sample = testing_io::read_file(testing_io::corpus_path("ff_mp43_pcm8k_meta_p512.asf"));
    for (int k = 0; k < 10; ++k) {
        const size_t at = 1103 + 512 * static_cast<size_t>(k);  // its first data packet, then the grid
        packets.emplace_back("sample packet " + std::to_string(k), Bytes(sample.begin() + at, sample.begin() + at + 512));
    }
    for (const auto &named : packets) {
        const Bytes &packet = named.second;
        for (bool strict : {false, true}) expect_same_check(packet, strict, named.first);
        // Every byte changed: fields that no longer fit, lengths beyond the packet.
        for (size_t i = 0; i < packet.size(); ++i) {
            for (uint8_t v : {uint8_t{0}, uint8_t{0xFF}, static_cast<uint8_t>(packet[i] + 1)}) {
                Bytes m = packet;
                m[i] = v;
                expect_same_check(m, false, named.first + ", byte " + std::to_string(i) + " = " + std::to_string(v));
                if (HasFailure()) return;
            }
        }
        // Cut short: the last fields lie beyond the bytes judged.
        for (size_t n = 1; n < packet.size() && n < 80; ++n)
            expect_same_check(Bytes(packet.begin(), packet.begin() + static_cast<long>(n)), false,
                              named.first + ", cut to " + std::to_string(n));
    }
}

TEST(PacketLayout, VerdictOnOnePayload) {
    asfkit::PayloadHeader ph{};
    ph.object_size = 100;
    ph.object_offset = 90;
    ph.payload_length = 10;
    EXPECT_EQ(asfkit::payload_verdict(ph, 10, nullptr), asfkit::LayoutFault::kNone);
    EXPECT_EQ(asfkit::payload_verdict(ph, 9, nullptr), asfkit::LayoutFault::kOutsidePacket);
    ph.object_offset = 0xFFFFFFFFu;  // would wrap round in 32 bits
    EXPECT_EQ(asfkit::payload_verdict(ph, 10, nullptr), asfkit::LayoutFault::kOutsideObject);
    // A compressed payload's sub-payloads must fill it exactly.
    ph.object_offset = 0;
    ph.replicated_length = asfkit::kCompressedReplicated;
    ph.payload_length = 4;
    ph.object_size = 4;
    const uint8_t fills[] = {1, 'x', 0, 0}, overruns[] = {1, 'x', 4, 0};
    EXPECT_EQ(asfkit::payload_verdict(ph, 4, fills), asfkit::LayoutFault::kNone);
    EXPECT_EQ(asfkit::payload_verdict(ph, 4, overruns), asfkit::LayoutFault::kSubPayloads);

    EXPECT_TRUE(asfkit::media_object_size_plausible(1000, 1000));
    EXPECT_FALSE(asfkit::media_object_size_plausible(1001, 1000));
    EXPECT_FALSE(asfkit::media_object_size_plausible(0x80000000u, INT64_MAX));
    EXPECT_STRNE(asfkit::layout_fault_text(asfkit::LayoutFault::kOutsideObject), "");
}

}  // namespace
