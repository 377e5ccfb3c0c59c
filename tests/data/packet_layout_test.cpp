// The packet layout's one verdict, as its three readers see it: the packet
// reader (what asf_parse delivers), the repair's packet check and the light
// scan of the key seek take the same payloads of the same packet.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asf/data/packet_layout.h"
#include "asf/data/packet_scan.h"
#include "asf/repair/packet_check.h"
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
