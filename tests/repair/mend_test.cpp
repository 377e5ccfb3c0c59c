// What the repair mends inside data packets: the presentation times of a
// stream offset against the others, moved back where every object of it is
// late by that much, and the remains of objects that lost payloads, removed
// from their packets so that the repaired file reads whole.
#include <asfkit/asfkit.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "repair/failure_sweep.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "support/packet_writer.h"
#include "support/timed_file.h"
#include "xmedia/alloc.h"

namespace {

using testing_io::Bytes;

constexpr uint32_t kHours1000 = 3600000000u;  // GStreamer's offset, ms

using failure_sweep::repair_in_memory;

struct Read {
    std::vector<fixture::Delivered> objects;
    asf_damage_t damage{};
    int64_t play_duration = 0;  // the header's, 100-ns units
};

Read read_all(const Bytes &file) {
    testing_io::MemoryIo io(file);
    asf_context_t *ctx = asf_create(io.io(), nullptr);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    Read got;
    // The File Properties Object is the header's first child here.
    for (int i = 7; i >= 0; --i) got.play_duration = (got.play_duration << 8) | file[30 + 64 + static_cast<size_t>(i)];
    if (asf_parseheader(ctx) == 0) {
        got.objects = fixture::demux_all(ctx).objects;
        asf_get_damage(ctx, &got.damage);
    }
    asf_destroy(ctx);
    return got;
}

std::vector<int64_t> times_of(const Read &r, int stream) {
    std::vector<int64_t> t;
    for (const fixture::Delivered &o : r.objects)
        if (o.stream == stream) t.push_back(o.pts);
    return t;
}

// 2 s of audio objects (stream 2, every 46 ms), then 2 s of video (stream 1,
// every 40 ms, a key frame each 12), as GStreamer's asfmux writes a file
// whose video is stamped 1000 hours late: the audio first.
fixture::TimedFile audio_then_video(uint32_t video_at) {
    fixture::TimedFile spec;
    spec.packet_size = 1024;
    spec.preroll_ms = 3000;
    spec.play_duration = (3000 + 2000) * 10000ull;
    for (uint32_t t = 0; t < 2000; t += 46) spec.objects.push_back({2, 3000 + t, 300, false});
    for (uint32_t i = 0; i < 50; ++i) spec.objects.push_back({1, video_at + 3000 + 40 * i, 700, i % 12 == 0});
    return spec;
}

// The two streams interleaved in time order, as most muxers write them.
fixture::TimedFile interleaved() {
    fixture::TimedFile spec;
    spec.packet_size = 1024;
    spec.preroll_ms = 3000;
    spec.play_duration = (3000 + 2000) * 10000ull;
    uint32_t audio = 0, video = 0;
    for (int i = 0; audio < 2000 || video < 2000; ++i) {
        if (audio <= video) {
            spec.objects.push_back({2, 3000 + audio, 300, false});
            audio += 46;
        } else {
            spec.objects.push_back({1, 3000 + video, 700, video % 480 == 0});
            video += 40;
        }
    }
    return spec;
}

TEST(StreamOffset, MovedBackWhereEveryObjectIsLateByIt) {
    struct Case {
        const char *name;
        std::function<Bytes()> make;
        bool mended;
    };
    const Case cases[] = {
        {"video and its send times 1000 h late, the audio first",
         [] { return fixture::build_timed_file(audio_then_video(kHours1000)); }, true},
        {"video presentation times 1000 h late, send times right, interleaved",
         [] {
             fixture::TimedFile spec = interleaved();
             spec.video_pts_offset_ms = kHours1000;
             return fixture::build_timed_file(spec);
         },
         true},
        {"one video object 100 h later still",
         [] {
             fixture::TimedFile spec = audio_then_video(kHours1000);
             spec.objects[spec.objects.size() - 20].pts_ms += 360000000u;
             return fixture::build_timed_file(spec);
         },
         false},
        {"the video's second half at another offset",
         [] {
             fixture::TimedFile spec = audio_then_video(kHours1000);
             for (size_t i = spec.objects.size() - 25; i < spec.objects.size(); ++i) spec.objects[i].pts_ms += 3600000u;
             return fixture::build_timed_file(spec);
         },
         false},
        {"the video longer than the audio and the stated duration by 2 s",
         [] {
             fixture::TimedFile spec = audio_then_video(kHours1000);
             for (uint32_t i = 50; i < 100; ++i) spec.objects.push_back({1, kHours1000 + 3000 + 40 * i, 700, false});
             return fixture::build_timed_file(spec);
         },
         false},
        {"a single video object",
         [] {
             fixture::TimedFile spec = audio_then_video(kHours1000);
             spec.objects.resize(spec.objects.size() - 49);
             return fixture::build_timed_file(spec);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes in = c.make();
        const Read before = read_all(in);
        asf_repair_report_t report;
        Bytes out;
        ASSERT_EQ(repair_in_memory(in, &report, &out), ASF_REPAIR_OK);
        ASSERT_NE(report.found & ASF_REPAIR_STREAM_OFFSET, 0u);
        EXPECT_EQ(report.offset_streams, 1);
        EXPECT_GE(report.stream_offset_ms, kHours1000);
        EXPECT_EQ(report.damage & ASF_REPAIR_STREAM_OFFSET, ASF_REPAIR_STREAM_OFFSET);
        // The header's duration is never widened by the offset.
        EXPECT_EQ(report.mended & ASF_REPAIR_DURATION, 0u);
        EXPECT_EQ(report.play_duration, before.play_duration);
        const Read after = read_all(out);
        EXPECT_EQ(times_of(after, 2), times_of(before, 2));
        ASSERT_EQ(after.objects.size(), before.objects.size());
        char text[256];
        asf_repair_finding_text(&report, ASF_REPAIR_STREAM_OFFSET, text, sizeof text);
        if (!c.mended) {
            EXPECT_EQ(report.mended & ASF_REPAIR_STREAM_OFFSET, 0u);
            EXPECT_EQ(asf_repair_verdict(&report), ASF_VERDICT_LOSS);
            EXPECT_EQ(times_of(after, 1), times_of(before, 1));
            EXPECT_NE(std::string(text).find("not every object"), std::string::npos) << text;
            continue;
        }
        EXPECT_EQ(report.stream_offset_ms, kHours1000);
        EXPECT_EQ(report.mended & ASF_REPAIR_STREAM_OFFSET, ASF_REPAIR_STREAM_OFFSET);
        EXPECT_EQ(report.found & ASF_REPAIR_TIMES, 0u);  // the late times were the offset
        EXPECT_EQ(asf_repair_verdict(&report), ASF_VERDICT_DAMAGED);
        EXPECT_EQ(std::string(text).find("not every object"), std::string::npos) << text;
        std::vector<int64_t> want = times_of(before, 1);
        for (int64_t &t : want) t -= kHours1000;
        EXPECT_EQ(times_of(after, 1), want);
        EXPECT_EQ(want.front(), 0);
        // The same objects byte for byte; the packets keep their size.
        for (size_t i = 0; i < after.objects.size(); ++i) EXPECT_EQ(after.objects[i].data, before.objects[i].data) << i;
        EXPECT_EQ(after.damage.objects_dropped + after.damage.packets_skipped, 0);
        // An index on the moved time line: an entry a second for 2 s.
        EXPECT_GE(report.indexes_written, 1);
        EXPECT_LE(report.index_entries_written, 6);
        asf_repair_report_t again;
        Bytes same;
        ASSERT_EQ(repair_in_memory(out, &again, &same), ASF_REPAIR_OK);
        EXPECT_EQ(again.found & ~ASF_REPAIR_FILE_SIZE, 0u) << again.found;
        EXPECT_EQ(same, out);
    }
}

// A stream of compressed payloads (each a whole object, the time in the
// offset field) 1000 h late, behind a stream of plain payloads: both kinds
// of time are moved back.
TEST(StreamOffset, CompressedPayloadsTimesAreMovedToo) {
    using fixture::Packet;
    std::vector<Bytes> packets;
    for (uint32_t i = 0; i < 40; ++i) {
        Packet p;
        p.size = 512;
        p.send_time = 50 * i;
        p.payloads = {fixture::payload(1, i, 0, 200, 3000 + 50 * i, Bytes(200, static_cast<uint8_t>(i)))};
        p.multiple = 1;
        packets.push_back(fixture::packet(p));
    }
    for (uint32_t i = 0; i < 20; ++i) {
        Packet p;
        p.size = 512;
        p.send_time = kHours1000 + 100 * i;
        p.multiple = 1;
        p.payloads = {fixture::compressed_payload(2, i, kHours1000 + 3000 + 100 * i, {Bytes(60, 'a'), Bytes(60, 'b')})};
        packets.push_back(fixture::packet(p));
    }
    const Bytes in = fixture::demux_file({fixture::file_properties({.data_packets = packets.size(),
                                                                     .play_duration = 5000 * 10000ull,
                                                                     .send_duration = 2000 * 10000ull,
                                                                     .preroll = 3000,
                                                                     .min_packet_size = 512,
                                                                     .max_packet_size = 512}),
                                          fixture::audio_stream(1), fixture::audio_stream(2)},
                                         packets);
    const Read before = read_all(in);
    asf_repair_report_t report;
    Bytes out;
    ASSERT_EQ(repair_in_memory(in, &report, &out), ASF_REPAIR_OK);
    EXPECT_EQ(report.mended & ASF_REPAIR_STREAM_OFFSET, ASF_REPAIR_STREAM_OFFSET);
    ASSERT_EQ(out.size(), in.size());
    const Read after = read_all(out);
    std::vector<int64_t> want = times_of(before, 2);
    ASSERT_GE(want.size(), 20u);
    for (int64_t &t : want) t -= kHours1000;
    EXPECT_EQ(times_of(after, 2), want);
    EXPECT_EQ(times_of(after, 1), times_of(before, 1));
}

}  // namespace

namespace {

// A data packet's position in a file the tests' writers made.
size_t packet_at(const Bytes &file, uint32_t packet_size, size_t n) {
    size_t header = 0;
    for (int i = 7; i >= 0; --i) header = (header << 8) | file[16 + static_cast<size_t>(i)];
    return header + 50 + n * packet_size;
}

// An interleaved file whose video objects (3000 bytes) span four packets.
Bytes large_video(fixture::TimedLayout *layout) {
    fixture::TimedFile spec = interleaved();
    for (fixture::TimedObject &o : spec.objects)
        if (o.stream == 1) o.size = 3000;
    return fixture::build_timed_file(spec, layout);
}

// Each object of the file's video stream (1) whose first payload is in
// packet `first`.
size_t object_starting_in(const fixture::TimedFile &spec, const fixture::TimedLayout &layout, uint32_t packet) {
    for (size_t i = 0; i < spec.objects.size(); ++i)
        if (spec.objects[i].stream == 1 && layout.first_packet[i] == packet) return i;
    return SIZE_MAX;
}

TEST(Fragments, RemovedFromTheirPacketsSoTheFileReadsWhole) {
    struct Case {
        const char *name;
        std::function<Bytes()> make;
        int64_t removed;  // objects whose remains go
        int64_t emptied;  // packets that held nothing else
        uint32_t stays;   // the loss the repaired file keeps
    };
    const Case cases[] = {
        {"a packet inside a video object rejected",
         [] {
             fixture::TimedLayout layout;
             Bytes file = large_video(&layout);
             // The video object that starts in packet 10 or after: its third packet.
             size_t obj = SIZE_MAX;
             for (uint32_t p = 10; obj == SIZE_MAX && p < 40; ++p) obj = object_starting_in(interleaved(), layout, p);
             file[packet_at(file, 1024, layout.first_packet[obj] + 2)] = 0x93;
             return file;
         },
         1, 1, 0},
        {"two packets rejected, each inside another object",
         [] {
             fixture::TimedLayout layout;
             Bytes file = large_video(&layout);
             int damaged = 0;
             for (uint32_t p = 10; damaged < 2 && p < 60; ++p) {
                 const size_t obj = object_starting_in(interleaved(), layout, p);
                 if (obj == SIZE_MAX) continue;
                 file[packet_at(file, 1024, layout.first_packet[obj] + 1)] = 0x93;
                 ++damaged;
                 p += 8;
             }
             return file;
         },
         2, 2, 0},
        {"a fragment in front of a payload of an undeclared stream",
         [] {
             using fixture::Packet;
             std::vector<Bytes> packets;
             Packet a;
             a.size = 512;
             a.payloads = {fixture::payload(1, 0, 0, 300, 3000, Bytes(150, 'f')),
                           fixture::payload(9, 0, 0, 40, 3000, Bytes(40, 'u')),
                           fixture::payload(2, 0, 0, 60, 3000, Bytes(60, 'w'))};
             packets.push_back(fixture::packet(a));
             Packet b = a;
             b.payloads = {fixture::payload(1, 0, 150, 300, 3000, Bytes(150, 'g'))};
             b.multiple = 1;
             Bytes lost = fixture::packet(b);
             lost[0] = 0x93;
             packets.push_back(lost);
             Packet c = a;
             c.send_time = 100;
             c.payloads = {fixture::payload(1, 1, 0, 100, 3100, Bytes(100, 'n')),
                           fixture::payload(2, 1, 0, 60, 3100, Bytes(60, 'x'))};
             packets.push_back(fixture::packet(c));
             return fixture::demux_file({fixture::file_properties({.data_packets = 3,
                                                                    .play_duration = 3200 * 10000ull,
                                                                    .send_duration = 200 * 10000ull,
                                                                    .preroll = 3000,
                                                                    .min_packet_size = 512,
                                                                    .max_packet_size = 512}),
                                         fixture::audio_stream(1), fixture::audio_stream(2)},
                                        packets);
         },
         1, 0, ASF_REPAIR_UNDECLARED_STREAMS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes in = c.make();
        const Read before = read_all(in);
        ASSERT_GT(before.damage.objects_dropped, 0);
        asf_repair_report_t report;
        Bytes out;
        ASSERT_EQ(repair_in_memory(in, &report, &out), ASF_REPAIR_OK);
        EXPECT_EQ(report.mended & ASF_REPAIR_LOST_OBJECTS, ASF_REPAIR_LOST_OBJECTS);
        EXPECT_EQ(report.fragments_removed, c.removed);
        EXPECT_EQ(report.fragments_kept, 0);
        EXPECT_EQ(asf_repair_verdict(&report), c.stays != 0 ? ASF_VERDICT_LOSS : ASF_VERDICT_DAMAGED);
        // What the reader delivered before it delivers now, and nothing is lost.
        const Read after = read_all(out);
        ASSERT_EQ(after.objects.size(), before.objects.size());
        for (size_t i = 0; i < after.objects.size(); ++i) {
            EXPECT_EQ(after.objects[i].stream, before.objects[i].stream) << i;
            EXPECT_EQ(after.objects[i].pts, before.objects[i].pts) << i;
            EXPECT_EQ(after.objects[i].data, before.objects[i].data) << i;
        }
        EXPECT_EQ(after.damage.objects_dropped + after.damage.packets_skipped + after.damage.bytes_missing, 0);
        // The Data Object's Total Data Packets: the packets given less those
        // rejected and those that held only remains.
        int64_t packets = 0;
        const size_t data = packet_at(in, 1, 0) - 50;
        for (int i = 7; i >= 0; --i) packets = (packets << 8) | in[data + 40 + static_cast<size_t>(i)];
        EXPECT_EQ(report.packets_kept, packets - report.packets_removed - c.emptied);
        asf_repair_report_t again;
        Bytes same;
        ASSERT_EQ(repair_in_memory(out, &again, &same), ASF_REPAIR_OK);
        EXPECT_EQ(again.damage, c.stays);
        EXPECT_EQ(again.mended, 0u);
        EXPECT_EQ(same, out);
    }
}

}  // namespace

namespace {

// More fragment payloads than a plan holds (kMostDropped, 65,536): 63
// streams whose objects each lose their second half, 1,041 packets of 63
// first halves. They all stay, the loss is named, and nothing is written.
TEST(Fragments, PastTheMostRemovedTheyStayALossNamed) {
    std::vector<Bytes> header = {fixture::file_properties({.data_packets = 1041,
                                                           .play_duration = 14000 * 10000ull,
                                                           .send_duration = 11000 * 10000ull,
                                                           .preroll = 3000,
                                                           .min_packet_size = 1152,
                                                           .max_packet_size = 1152})};
    for (int n = 1; n <= 63; ++n) header.push_back(fixture::audio_stream(n));
    std::vector<Bytes> packets;
    for (uint32_t k = 0; k < 1041; ++k) {
        fixture::Packet p;
        p.size = 1152;
        p.send_time = 10 * k;
        for (int n = 1; n <= 63; ++n) p.payloads.push_back(fixture::payload(n, k & 0xFF, 0, 2, 3000 + 10 * k, Bytes(1, 'h')));
        packets.push_back(fixture::packet(p));
    }
    const Bytes in = fixture::demux_file(header, packets);
    asf_repair_report_t report;
    Bytes out;
    ASSERT_EQ(repair_in_memory(in, &report, &out), ASF_REPAIR_OK);
    EXPECT_EQ(report.fragments_kept, 1041 * 63);
    EXPECT_EQ(report.fragments_removed, 0);
    EXPECT_NE(report.damage & ASF_REPAIR_LOST_OBJECTS, 0u);
    EXPECT_EQ(report.mended & ASF_REPAIR_LOST_OBJECTS, 0u);
    EXPECT_EQ(asf_repair_verdict(&report), ASF_VERDICT_LOSS);
    EXPECT_EQ(out, in);
}

// Ten video objects of one payload each, one a packet, every 40 ms, the
// header's durations left for the repair to measure (a stream without a
// frame duration: each object plays up to the next one). The Media Object
// Size of object k sits 21 bytes into its packet.
Bytes one_object_a_packet(fixture::TimedLayout *layout) {
    fixture::TimedFile spec;
    spec.packet_size = 1024;
    spec.preroll_ms = 3000;
    for (uint32_t i = 0; i < 10; ++i) spec.objects.push_back({1, 3000 + 40 * i, 1024 - 14 - 17, i % 5 == 0});
    Bytes file = fixture::build_timed_file(spec, layout);
    for (size_t i = 30 + 64; i < 30 + 80; ++i) file[i] = 0;  // play and send duration
    return file;
}

Bytes with_object_size(Bytes file, const fixture::TimedLayout &layout, size_t object, uint32_t size) {
    const size_t at = static_cast<size_t>(layout.data_offset) + layout.first_packet[object] * 1024u + 21;
    for (size_t i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(size >> (8 * i));
    return file;
}

// A Media Object Size larger than the data, on an object of one payload,
// is set to the payload's length after the walk has passed it; what the
// plan measures must still be the repaired file's, where that object
// completes in its place: the repair gives the undamaged file's repair,
// byte for byte, and needs no second one. (Mended before the last object,
// the last one's length was measured from the object before the mended one:
// a duration 40 ms longer than the repaired file's.)
TEST(MediaObjectSize, MendedAsIfTheObjectCompletedInItsPlace) {
    fixture::TimedLayout layout;
    const Bytes whole = one_object_a_packet(&layout);
    asf_repair_report_t want_report;
    Bytes want;
    ASSERT_EQ(repair_in_memory(whole, &want_report, &want), ASF_REPAIR_OK);
    ASSERT_EQ(want_report.play_duration, (3000 + 9 * 40 + 40) * 10000ll);
    for (size_t object : {size_t{0}, size_t{8}, size_t{9}}) {
        SCOPED_TRACE(object);
        const Bytes in = with_object_size(whole, layout, object, 0x7FFFFFF0u);
        asf_repair_report_t report;
        Bytes out;
        ASSERT_EQ(repair_in_memory(in, &report, &out), ASF_REPAIR_OK);
        EXPECT_EQ(report.sizes_mended, 1);
        EXPECT_NE(report.mended & ASF_REPAIR_OBJECT_SIZE, 0u);
        EXPECT_EQ(report.play_duration, want_report.play_duration);
        EXPECT_EQ(report.objects_kept, want_report.objects_kept);
        EXPECT_EQ(report.index_entries_written, want_report.index_entries_written);
        EXPECT_EQ(out, want);
        asf_repair_report_t again;
        Bytes same;
        ASSERT_EQ(repair_in_memory(out, &again, &same), ASF_REPAIR_OK);
        EXPECT_EQ(again.mended, 0u);
        EXPECT_EQ(same, out);
    }
}

}  // namespace

namespace {

// The second walk, the drops and the packet rewrite allocate and read too.
TEST(MendedData, EveryReadAndAllocationFailedInTurn) {
    failure_sweep::expect_each_failure_handled(fixture::build_timed_file(audio_then_video(kHours1000)));
    fixture::TimedLayout layout;
    Bytes fragments = large_video(&layout);
    fragments[packet_at(fragments, 1024, 30)] = 0x93;
    failure_sweep::expect_each_failure_handled(fragments);
    fixture::TimedLayout sizes;
    const Bytes whole = one_object_a_packet(&sizes);
    failure_sweep::expect_each_failure_handled(with_object_size(whole, sizes, 8, 0x7FFFFFF0u));
}

}  // namespace
