// Every loop that file data drives ends on crafted files with huge counts,
// zero sizes and damaged packets, within a number of backend calls that
// grows with the file and not with the values it claims. A stream that runs
// past its call limit fails every further call, so a runaway loop ends and
// the test sees it.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/asf_writer.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "support/timed_file.h"
#include "support/quiet_stdout.h"

using fixture::Bytes;
using fixture::Writer;
using testing_io::MemoryIo;

namespace {

constexpr uint32_t kPacket = 512;

using testing_io::QuietStdout;

struct Layout {
    uint64_t packets_count = 1ull << 62;  // a packet budget that never runs out
    uint32_t packet_size = kPacket;
    uint32_t flags = 2;
    int64_t data_size = -1;               // computed unless given
    uint64_t play_duration = 100000000;   // 10 s
};

// A header with one audio stream (number 1) and the given data packets and
// objects behind the Data Object.
Bytes file_of(const Layout &l, const std::vector<Bytes> &packets, const Bytes &behind = {}) {
    fixture::FileProps props;
    props.data_packets = l.packets_count;
    props.play_duration = l.play_duration;
    props.flags = l.flags;
    props.min_packet_size = l.packet_size;
    props.max_packet_size = l.packet_size;
    Bytes file = fixture::cat({fixture::header_object({fixture::file_properties(props), fixture::audio_stream(1)}),
                               fixture::data_object(packets, packets.size(), l.data_size)});
    file.insert(file.end(), behind.begin(), behind.end());
    return file;
}

std::vector<Bytes> repeat(const Bytes &packet, size_t n) { return std::vector<Bytes>(n, packet); }

// Parsing information with multiple payloads, a padding byte and 2-byte
// payload lengths, behind the usual error correction bytes 82 00 00.
Writer packet_start(uint8_t padding, int payloads) {
    return std::move(Writer().u8(0x82).u16(0).u8(0x09).u8(0x5D).u8(padding).u32(0).u16(0).u8(0x80 | payloads));
}

Bytes pad_to(Bytes b, size_t size) {
    b.resize(size, 0);
    return b;
}

// A payload of stream 1 with replicated length 8 and `length` data bytes.
Writer &payload(Writer &w, int object, uint32_t object_size, uint32_t length) {
    w.u8(0x81).u8(static_cast<uint32_t>(object)).u32(0).u8(8).u32(object_size).u32(1000).u16(length);
    return w.zeros(length);
}

struct Outcome {
    long calls = 0;
    bool ran_away = false;
    int header = -1;
    int end = -1;
    long parse_calls = 0;
    int seek = -1;
};

// Header, the asf_parse loop to its end, then (optionally) one seek.
Outcome demux(const Bytes &file, long call_limit, bool streaming = false, const int64_t *seek_to = nullptr) {
    QuietStdout quiet;
    MemoryIo mem(file);
    mem.call_limit = call_limit;
    Outcome run;
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    run.header = asf_parseheader(ctx);
    if (run.header == 0) {
        asf_set_streaming(ctx, streaming ? 1 : 0);
        for (;;) {
            xmedia_packet_t *pkt = nullptr;
            int r = asf_parse(ctx, &pkt);
            ++run.parse_calls;
            if (pkt != nullptr) asf_packet_unref(pkt);
            if (r == 1 || run.parse_calls > 2 * call_limit) {
                run.end = r;
                break;
            }
        }
        if (seek_to != nullptr) run.seek = asf_seek(ctx, *seek_to, 0);
    }
    asf_destroy(ctx);
    run.calls = mem.calls();
    run.ran_away = mem.over_limit;
    return run;
}

// Calls a sound reader needs at most: a few per byte of the file (one read
// per byte of a scan, two seeks per call for the position) and a constant.
long linear_bound(const Bytes &file) { return 4 * static_cast<long>(file.size()) + 2000; }

struct PacketCase {
    const char *name;
    Bytes file;
    bool streaming;
};

std::vector<PacketCase> packet_cases() {
    Layout l;
    Bytes junk(kPacket, 0xFF);  // a rejected first byte, and no acceptable one after it
    Bytes junk_acceptable(kPacket, 0xE0);  // every byte acceptable, none marks a packet start
    Bytes empty_payloads = [] {
        Writer w = packet_start(0, 63);
        for (int i = 0; i < 63; ++i) payload(w, i, 0, 0);
        return pad_to(w, kPacket);
    }();
    // A 2-byte padding length far beyond the packet: the end-of-packet move
    // goes back by the difference.
    Bytes huge_padding = pad_to(Writer().u8(0x82).u16(0).u8(0x11).u8(0x5D).u16(0xFFFF).u32(0).u16(0).u8(0x80 | 1)
                                    .u8(0x81).u8(0).u32(0).u8(8).u32(10).u32(1000).u16(10).zeros(10),
                                kPacket);
    // Payload lengths and offsets that do not fit their object: every
    // payload header is refused (result 2).
    Bytes refused = [] {
        Writer w = packet_start(0, 63);
        for (int i = 0; i < 63; ++i) w.u8(0x81).u8(0).u32(0xFFFFFFF0).u8(8).u32(16).u32(0).u16(0);
        return pad_to(w, kPacket);
    }();
    Layout broadcast = l;
    broadcast.flags = 1;
    broadcast.packets_count = 0;
    broadcast.data_size = 50;
    return {
        {"resynchronisation over junk", file_of(l, repeat(junk, 64)), false},
        {"resynchronisation over junk, streaming", file_of(l, repeat(junk, 64)), true},
        {"resynchronisation over acceptable bytes", file_of(l, repeat(junk_acceptable, 64)), false},
        {"resynchronisation to the end of a broadcast file", file_of(broadcast, repeat(junk, 64)), false},
        {"63 empty payloads per packet", file_of(l, repeat(empty_payloads, 64)), false},
        {"63 empty payloads per packet, streaming", file_of(l, repeat(empty_payloads, 64)), true},
        {"padding longer than the packet", file_of(l, repeat(huge_padding, 64)), false},
        {"padding longer than the packet, streaming", file_of(l, repeat(huge_padding, 64)), true},
        {"refused payload headers", file_of(l, repeat(refused, 64)), false},
        {"refused payload headers, streaming", file_of(l, repeat(refused, 64)), true},
        {"zero bytes", file_of(l, repeat(Bytes(kPacket, 0), 64)), false},
        {"zero bytes, streaming", file_of(l, repeat(Bytes(kPacket, 0), 64)), true},
    };
}

TEST(Hang, PacketLoopsEndWithinTheFile) {
    for (const PacketCase &c : packet_cases()) {
        long bound = linear_bound(c.file);
        Outcome run = demux(c.file, 10 * bound, c.streaming);
        EXPECT_EQ(run.header, 0) << c.name;
        EXPECT_FALSE(run.ran_away) << c.name;
        EXPECT_EQ(run.end, 1) << c.name;
        EXPECT_LE(run.calls, bound) << c.name;
    }
}

// Without the packet grid nothing but the data's end bounds a scan over
// damaged bytes: one asf_parse call passes at most a megabyte of them, the
// window serves the bytes (not a backend read each), and the run counts as
// one packet passed over however many calls it takes.
TEST(Hang, StreamingScanOverMegabytesOfJunkIsCheapAndReturnsBetweenMegabytes) {
    const Bytes file = file_of(Layout{}, repeat(Bytes(kPacket, 0xFF), 6 * 1024));  // 3 MiB
    QuietStdout quiet;
    MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    ASSERT_EQ(asf_parseheader(ctx), 0);
    asf_set_streaming(ctx, 1);
    std::vector<int64_t> ends;  // where each call left the stream
    int r = 0;
    for (int calls = 0; calls < 100 && r != 1; ++calls) {
        xmedia_packet_t *pkt = nullptr;
        r = asf_parse(ctx, &pkt);
        EXPECT_EQ(pkt, nullptr);
        ends.push_back(mem.pos());
    }
    EXPECT_EQ(r, 1);
    ASSERT_GE(ends.size(), 3u);
    for (size_t i = 1; i < ends.size(); ++i) EXPECT_LE(ends[i] - ends[i - 1], (1 << 20) + 65536) << i;
    EXPECT_LE(mem.calls(), static_cast<long>(file.size() / 1024)) << "a read per byte would be 3 million";
    asf_damage_t d;
    asf_get_damage(ctx, &d);
    EXPECT_EQ(d.packets_skipped, 1);
    // Nor does the run take more than a packet of the header's packet budget.
    EXPECT_GE(ctx->packets_left, static_cast<int64_t>(Layout{}.packets_count) - 1);
    asf_destroy(ctx);
}

// A packet size of 0 (a damaged File Properties Object) reads nothing.
TEST(Hang, PacketSizeZeroEndsAtOnce) {
    Layout l;
    l.packet_size = 0;
    Outcome run = demux(file_of(l, repeat(Bytes(kPacket, 0x82), 4)), 100000);
    EXPECT_EQ(run.end, 1);
    EXPECT_EQ(run.parse_calls, 1);
}

Bytes simple_index(uint32_t claimed, uint32_t entries, int64_t declared_size = -1) {
    Writer w;
    w.zeros(16).u64(10000000).u32(1).u32(claimed);
    for (uint32_t i = 0; i < entries; ++i) w.u32(i).u16(1);
    return fixture::object(ASF_Simple_Index_Object, w, declared_size);
}

// The walk behind the Data Object and the index readers take their counts
// and sizes from the file.
TEST(Hang, ObjectsBehindTheDataEndWithinTheFile) {
    Layout l;
    Bytes many_small;
    for (int i = 0; i < 2000; ++i) {
        Bytes o = fixture::object(ASF_Padding_Object, {});
        many_small.insert(many_small.end(), o.begin(), o.end());
    }
    Bytes packet = pad_to(packet_start(0, 0), kPacket);
    const std::pair<const char *, Bytes> cases[] = {
        {"an index claiming 2^32 - 1 entries", simple_index(0xFFFFFFFF, 4)},
        {"an index whose object size runs to 2^63 - 1", simple_index(0xFFFFFFFF, 4, INT64_MAX)},
        {"2000 objects of 24 bytes", many_small},
        {"an object of size 0", fixture::object(ASF_Padding_Object, {}, 0)},
        {"an object of size 2^63 - 1", fixture::object(ASF_Padding_Object, {}, INT64_MAX)},
        {"an index behind an object of size 2^63 - 1",
         fixture::cat({fixture::object(ASF_Padding_Object, {}, INT64_MAX), simple_index(0xFFFFFFFF, 4)})},
    };
    for (const auto &c : cases) {
        Bytes file = file_of(l, {packet}, c.second);
        long bound = linear_bound(file);
        Outcome run = demux(file, 10 * bound);
        EXPECT_EQ(run.header, 0) << c.first;
        EXPECT_FALSE(run.ran_away) << c.first;
        EXPECT_LE(run.calls, bound) << c.first;
    }
}

TEST(Hang, IndexCountsBeyondTheObjectStoreOnlyWhatFits) {
    Layout l;
    Bytes packet = pad_to(packet_start(0, 0), kPacket);
    QuietStdout quiet;
    MemoryIo mem(file_of(l, {packet}, simple_index(0xFFFFFFFF, 4)));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    ASSERT_EQ(asf_parseheader(ctx), 0);
    asf_stream_t *st = asf_stream(ctx, 0);
    EXPECT_LE(st->index_count, 4u);
    asf_destroy(ctx);

    // The same object handed over as a block: nothing is read beyond it.
    Bytes block = simple_index(0xFFFFFFFF, 4);
    MemoryIo mem2(file_of(l, {packet}));
    ctx = asf_create(mem2.io(), nullptr);
    ASSERT_EQ(asf_parseheader(ctx), 0);
    asf_set_index(ctx, block.data(), static_cast<int>(block.size()));
    EXPECT_LE(asf_stream(ctx, 0)->index_count, 4u);
    asf_destroy(ctx);
}

// Over a stream that cannot tell its length nothing but the Header Object's
// own size bounds a child's: a child claiming 2^61 bytes inside a header
// claiming 2^62 is skipped in one or two backend moves, not a billion steps
// of 2 GiB, and the header then fails where the file ends.
TEST(Hang, HugeChildSkippedOverAStreamOfUnknownLength) {
    Bytes header = fixture::header_object({fixture::file_properties({}), fixture::audio_stream(1)});
    const Bytes child = Writer().guid(ASF_Padding_Object).u64(uint64_t{1} << 61).done();
    header.insert(header.end(), child.begin(), child.end());
    for (int i = 0; i < 8; ++i) header[16 + i] = static_cast<uint8_t>((uint64_t{1} << 62) >> (8 * i));
    QuietStdout quiet;
    MemoryIo mem(header);
    mem.unknown_length = true;
    mem.call_limit = 100000;
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    EXPECT_NE(asf_parseheader(ctx), 0);
    EXPECT_FALSE(mem.over_limit);
    EXPECT_LE(mem.calls(), 1000);
    asf_destroy(ctx);
}

// Counts of the header objects that claim far more records than their
// object holds.
TEST(Hang, HeaderCountsEndWithinTheObject) {
    fixture::ExtStreamProps names;
    names.names = {"a"};
    names.name_count = 0xFFFF;
    fixture::ExtStreamProps systems;
    systems.systems = {{fixture::guid_bytes(ASF_Payload_Extension_System_Sample_Duration), 2, {}}};
    systems.system_count = 0xFFFF;
    const std::pair<const char *, Bytes> cases[] = {
        {"65535 stream names", fixture::header_extension({fixture::ext_stream_props(names)})},
        {"65535 extension systems", fixture::header_extension({fixture::ext_stream_props(systems)})},
        {"65535 bitrate records", fixture::stream_bitrate_properties({1000}, 0xFFFF)},
        {"65535 exclusive streams", fixture::advanced_mutual_exclusion({1}, 0xFFFF)},
        {"65535 priority records", fixture::stream_prioritization({1}, 0xFFFF)},
        {"a Header Extension Data Size of 2^32 - 1", fixture::header_extension({}, 0xFFFFFFFF)},
    };
    for (const auto &c : cases) {
        Bytes file = fixture::header_file({fixture::file_properties(fixture::FileProps()), fixture::audio_stream(1), c.second});
        MemoryIo mem(file);
        long bound = linear_bound(file);
        mem.call_limit = 10 * bound;
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        int64_t data_size = 0;
        int r = asf_parseheader_only(ctx, &data_size);
        EXPECT_TRUE(r == 0 || r == 1) << c.first;
        EXPECT_FALSE(mem.over_limit) << c.first;
        EXPECT_LE(mem.calls(), bound) << c.first;
        asf_destroy(ctx);
    }
}

// Seeking ends whatever the packets hold. Each probe reads at most the whole
// data, and there are at most 31 probes.
TEST(Hang, SeekingEnds) {
    Layout l;
    Bytes opaque = pad_to(Writer().u8(0x92).u16(0), kPacket);
    Layout silent = l;
    silent.play_duration = 0;  // with preroll 0: the estimate's divisor is 0
    Layout live = l;
    live.flags = 1;
    live.packets_count = 0;
    live.data_size = 50;
    const std::pair<const char *, Bytes> cases[] = {
        {"no packet completes an object", file_of(l, repeat(opaque, 64))},
        {"junk only", file_of(l, repeat(Bytes(kPacket, 0xFF), 64))},
        {"duration 0 and preroll 0", file_of(silent, repeat(opaque, 64))},
        {"a live recording of junk", file_of(live, repeat(Bytes(kPacket, 0xFF), 64))},
    };
    for (const auto &c : cases) {
        for (int64_t t : {int64_t{0}, int64_t{5000000}, int64_t{3600000000}, INT64_MAX, int64_t{-1}}) {
            long bound = 32 * linear_bound(c.second);
            Outcome run = demux(c.second, 10 * bound, false, &t);
            std::string what = std::string(c.first) + " at " + std::to_string(t);
            EXPECT_FALSE(run.ran_away) << what;
            EXPECT_TRUE(run.seek == 0 || run.seek == 1) << what;
            EXPECT_LE(run.calls, bound) << what;
        }
    }
}

// Objects 100 s apart with an index: no probe lands within the window of a
// target between them, and the bisection closes in and stops.
TEST(Hang, SeekingWithoutAnAcceptableProbeEnds) {
    fixture::TimedFile spec;
    spec.with_index = true;
    spec.objects = {{1, 0, 2000, true}, {2, 0, 100, false}, {1, 100000, 2000, true}, {2, 100000, 100, false}};
    Bytes file = fixture::build_timed_file(spec);
    for (int64_t t : {int64_t{50000000}, int64_t{96000000}, int64_t{200000000}}) {
        long bound = 32 * linear_bound(file);
        Outcome run = demux(file, 10 * bound, false, &t);
        EXPECT_FALSE(run.ran_away) << t;
        EXPECT_LE(run.calls, bound) << t;
        if (t == 50000000) {
            EXPECT_EQ(run.seek, 1);
        }
    }
}

}  // namespace
