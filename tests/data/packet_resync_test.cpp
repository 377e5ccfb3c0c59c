// The searches of the scans over damage (asf/data/packet_resync.h): each
// gives the first position its plain per-byte rule gives, on runs of
// zeros, of bytes with bit 7 set, of random bytes and of packet bytes, at
// every alignment and with the lookahead cut anywhere; and the repair's
// rule lets through every place where its strict packet check takes a
// packet (else the scan could pass a packet the plain scan stops at).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "asf/data/packet_resync.h"
#include "asf/repair/packet_check.h"
#include "support/memory_io.h"

namespace {

using asfkit::ByteSet;
using testing_io::Bytes;

// Blocks made of runs: zeros, 0xFF, random bytes, bytes of a real file
// (packets, payload headers), the acceptable flags bytes, the index GUIDs'
// first bytes.
Bytes runs(std::mt19937 &rng, const Bytes &file, size_t size) {
    Bytes b;
    while (b.size() < size) {
        const size_t n = 1 + rng() % 40;
        const uint32_t kind = rng() % 6;
        const size_t from = rng() % (file.size() - n);
        for (size_t i = 0; i < n; ++i) {
            switch (kind) {
            case 0: b.push_back(0); break;
            case 1: b.push_back(0xFF); break;
            case 2: b.push_back(static_cast<uint8_t>(rng())); break;
            case 3: b.push_back(file[from + i]); break;
            case 4: b.push_back(static_cast<uint8_t>((rng() % 2 ? 0x82 : 0x01) | (rng() % 2 ? 0x00 : 0x10))); break;
            default: b.push_back(static_cast<uint8_t>(rng() % 2 ? 0x90 : 0xD3)); break;
            }
        }
    }
    b.resize(size);
    return b;
}

ByteSet streams_1_and_2() {
    ByteSet s{};
    for (int b : {1, 2, 0x81, 0x82}) s.has[b] = true;
    return s;
}

TEST(PacketResync, SearchesStopWhereThePlainRulesStop) {
    const Bytes file = testing_io::read_file(testing_io::corpus_path("ff_wmv2_wmav2.asf"));
    std::mt19937 rng(7);
    const ByteSet streams = streams_1_and_2();
    const ByteSet &acceptable = asfkit::acceptable_first_bytes();
    const ByteSet &index = asfkit::index_first_bytes();
    for (int round = 0; round < 400; ++round) {
        const Bytes b = runs(rng, file, 16 + rng() % 300);
        const size_t avail = b.size() - rng() % 16;
        for (size_t from = 0; from < avail; from += 1 + rng() % 7) {
            const size_t stop = from + rng() % (avail - from + 1);
            SCOPED_TRACE("round " + std::to_string(round) + ", from " + std::to_string(from) + " to " +
                         std::to_string(stop) + " of " + std::to_string(avail));
            size_t plain = from;
            while (plain < stop && !acceptable.has[b[plain]]) ++plain;
            EXPECT_EQ(asfkit::find_byte(b.data(), from, stop, acceptable), plain);
            for (bool with_index : {false, true}) {
                plain = from;
                while (plain < stop && !((with_index && index.has[b[plain]]) ||
                                         asfkit::may_start_packet(b.data(), avail, plain, streams)))
                    ++plain;
                EXPECT_EQ(asfkit::find_packet_start(b.data(), avail, from, stop, streams, with_index), plain)
                    << "index " << with_index;
            }
        }
    }
}

// Every position of the corpus files' data, as they are and with bytes
// changed in their packet headers: where the strict check takes a packet,
// the search's rule lets it through, whatever the lookahead at hand.
TEST(PacketResync, EveryPacketTheStrictCheckTakesMayStart) {
    std::mt19937 rng(11);
    int64_t taken = 0;
    for (const char *name : {"ff_wmv2_wmav2.asf", "ff_mp43_pcm8k_meta_p512.asf", "gst_remux_wmv2_wmav2.asf",
                             "ff_wmav2_stereo44k.wma"}) {
        SCOPED_TRACE(name);
        Bytes file = testing_io::read_file(testing_io::corpus_path(name));
        asfkit::StreamNumbers declared;
        declared.known[1] = declared.known[2] = true;
        ByteSet streams{};
        for (int b = 0; b < 256; ++b) streams.has[b] = declared.known[b & 0x7F];
        for (int pass = 0; pass < 3; ++pass) {
            if (pass > 0) {
                // A byte changed in the first 24 bytes of many packet slots.
                for (size_t at = 0; at + 64 < file.size(); at += 97 + rng() % 300)
                    file[at + rng() % 24] = static_cast<uint8_t>(rng());
            }
            // The packet sizes of these files, and others.
            for (uint32_t size : {512u, 1024u, 3200u}) {
                asfkit::CheckedPacket out;
                for (size_t q = 0; q + size <= file.size(); ++q) {
                    if (asfkit::check_packet(file.data() + q, size, declared, true, &out, INT64_MAX) !=
                        asfkit::PacketVerdict::kTaken)
                        continue;
                    ++taken;
                    for (size_t avail : {size_t{1}, size_t{5}, size_t{24}, size_t{size}, file.size() - q})
                        ASSERT_TRUE(asfkit::may_start_packet(file.data() + q, avail, 0, streams))
                            << "at " << q << ", packet size " << size << ", " << avail << " bytes at hand";
                }
            }
        }
    }
    // The corpus files' own packets are among them.
    EXPECT_GT(taken, 1000);
}

}  // namespace
