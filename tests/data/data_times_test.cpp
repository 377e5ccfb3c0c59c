// asf_start_time, asf_measured_duration and asf_play_duration: on the
// corpus against its expected objects, on made files with a late start and
// with no usable play duration, and with the caller's reader in the middle
// of the data, which they must leave as it was.
#include <gtest/gtest.h>

#include <asfkit/asfkit.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/corpus_tests.h"
#include "support/expected.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "support/timed_file.h"

namespace {

using testing_io::CorpusFile;

struct ObjectSeen {
    int stream;
    int64_t pts;
    int size;
    bool operator==(const ObjectSeen &o) const { return stream == o.stream && pts == o.pts && size == o.size; }
};

// Up to `limit` objects from where the reader stands (-1: to the end).
std::vector<ObjectSeen> read_objects(asf_context_t *ctx, int limit = -1) {
    std::vector<ObjectSeen> seen;
    while (limit < 0 || static_cast<int>(seen.size()) < limit) {
        xmedia_packet_t *pkt = nullptr;
        int r = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            int size = 0;
            asf_packet_data(pkt, &size);
            seen.push_back({asf_stream_id(asf_stream_from_packet(pkt)), asf_packet_pts(pkt, ctx), size});
            asf_packet_unref(pkt);
        }
        if (r == 1) break;
    }
    return seen;
}

// The expected objects' presentation times (the second field of a packet line).
std::vector<int64_t> expected_times(const testing_io::Expected &e) {
    std::vector<int64_t> times;
    for (const std::string &line : e.of("packet")) times.push_back(std::atoll(testing_io::split_fields(line)["2"].c_str()));
    return times;
}

TEST(DataTimes, CorpusStartAndDuration) {
    for (const std::string &name : testing_io::corpus_media_files()) {
        testing_io::Expected e = testing_io::load_expected(name);
        if (e.field("header", "result") != "0" && e.of("packet").empty()) continue;
        CorpusFile f(name);
        int64_t data_size = 0;
        if (asf_parseheader_only(f.ctx, &data_size) != 0) continue;
        std::vector<int64_t> times = expected_times(e);
        ASSERT_FALSE(times.empty()) << name;
        EXPECT_EQ(asf_start_time(f.ctx), times.front()) << name;
        // The end of the last object: at least its time, at most a frame or
        // an audio block past it (these are 100 ms or shorter).
        int64_t last = *std::max_element(times.begin(), times.end());
        int64_t measured_ms = asf_measured_duration(f.ctx);
        EXPECT_GE(measured_ms, last) << name;
        EXPECT_LE(measured_ms, last + 100) << name;
        int measured = -1;
        int64_t play = asf_play_duration(f.ctx, &measured);
        if (asf_is_broadcast(f.ctx) || asf_duration(f.ctx) <= 0) {
            EXPECT_EQ(play, measured_ms) << name;
            EXPECT_EQ(measured, 1) << name;
        } else {
            EXPECT_EQ(play, asf_duration(f.ctx)) << name;
            EXPECT_EQ(measured, 0) << name;
        }
    }
}

// The times are read by a reader of their own: the caller's objects, its
// damage counters and the stream's position are what they would have been.
TEST(DataTimes, TheCallersReaderKeepsItsPlace) {
    for (const std::string &name : testing_io::corpus_media_files()) {
        std::vector<ObjectSeen> whole;
        {
            CorpusFile f(name);
            int64_t data_size = 0;
            if (asf_parseheader_only(f.ctx, &data_size) != 0) continue;
            whole = read_objects(f.ctx);
        }
        CorpusFile f(name);
        int64_t data_size = 0;
        ASSERT_EQ(asf_parseheader_only(f.ctx, &data_size), 0);
        std::vector<ObjectSeen> got = read_objects(f.ctx, static_cast<int>(whole.size() / 2));
        asf_damage_t before, after;
        asf_get_damage(f.ctx, &before);
        const int64_t pos = xmedia_io_seek(f.io, 0, SEEK_CUR);
        EXPECT_GE(asf_start_time(f.ctx), 0) << name;
        EXPECT_GT(asf_measured_duration(f.ctx), 0) << name;
        EXPECT_EQ(xmedia_io_seek(f.io, 0, SEEK_CUR), pos) << name;
        asf_get_damage(f.ctx, &after);
        EXPECT_EQ(after.objects_dropped, before.objects_dropped) << name;
        EXPECT_EQ(after.payloads_skipped, before.payloads_skipped) << name;
        EXPECT_EQ(after.first_kind, before.first_kind) << name;
        std::vector<ObjectSeen> rest = read_objects(f.ctx);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_TRUE(got == whole) << name << ": " << got.size() << " objects against " << whole.size();
    }
}

struct TimedParse {
    explicit TimedParse(const fixture::TimedFile &spec) : mem(fixture::build_timed_file(spec)) {
        ctx = asf_create(mem.io(), nullptr);
        int64_t data_size = 0;
        result = asf_parseheader_only(ctx, &data_size);
    }
    ~TimedParse() { asf_destroy(ctx); }
    testing_io::MemoryIo mem;
    asf_context_t *ctx;
    int result;
};

TEST(DataTimes, MadeFiles) {
    struct Case {
        const char *what;
        uint64_t preroll_ms;
        uint64_t play_duration;  // 100-ns units, 0: the writer's own
        std::vector<fixture::TimedObject> objects;
        int64_t start_ms;
        int64_t measured_ms;
        int64_t play_ms;
        int measured;
    } cases[] = {
        // The made header states no frame duration: the last video object
        // lasts the step from the one before (100 ms), which ends after
        // the audio. The header's play duration ends at the last object in
        // file order plus 100 ms.
        {"a late start", 3000, 0, {{1, 9954, 900, true}, {2, 9954, 240, false}, {1, 10054, 900, false}, {2, 9974, 240, false}},
         6954, 7154, 7074, 0},
        {"a play duration within the preroll", 3000, 20000000, {{1, 3000, 900, true}, {2, 3000, 240, false}, {1, 3100, 900, false}},
         0, 200, 200, 1},
    };
    for (const Case &c : cases) {
        fixture::TimedFile spec;
        spec.preroll_ms = c.preroll_ms;
        spec.play_duration = c.play_duration;
        spec.objects = c.objects;
        TimedParse p(spec);
        ASSERT_EQ(p.result, 0) << c.what;
        EXPECT_EQ(asf_start_time(p.ctx), c.start_ms) << c.what;
        EXPECT_EQ(asf_measured_duration(p.ctx), c.measured_ms) << c.what;
        int measured = -1;
        EXPECT_EQ(asf_play_duration(p.ctx, &measured), c.play_ms) << c.what;
        EXPECT_EQ(measured, c.measured) << c.what;
        EXPECT_EQ(asf_play_duration(p.ctx, nullptr), c.play_ms) << c.what;
    }
}

// A start behind a long run of unreadable packets is not looked for: the
// search ends near its 8 MiB, whatever the data holds after.
TEST(DataTimes, TheStartSearchIsBounded) {
    fixture::TimedFile spec;
    spec.objects = {{1, 0, 900, true}};
    fixture::TimedLayout layout;
    fixture::Bytes file = fixture::build_timed_file(spec, &layout);
    const size_t data = static_cast<size_t>(layout.data_offset);
    const uint64_t zeros = uint64_t{64} << 20;
    file.resize(data);
    file.resize(data + zeros, 0);
    auto put64 = [&](size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put64(data - 50 + 16, 50 + zeros);            // the Data Object's size
    put64(data - 50 + 40, zeros / spec.packet_size);  // its Total Data Packets
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    int64_t data_size = 0;
    ASSERT_EQ(asf_parseheader_only(ctx, &data_size), 0);
    const int reads_before = mem.reads;
    EXPECT_EQ(asf_start_time(ctx), -1);
    // Reading the whole run takes 8 KiB a read: 8192 of them.
    EXPECT_LT(mem.reads - reads_before, 2048);
    asf_destroy(ctx);
}

TEST(DataTimes, NothingWithoutDataAHeaderOrASeek) {
    testing_io::MemoryIo empty(fixture::Bytes{});
    asf_context_t *ctx = asf_create(empty.io(), nullptr);
    EXPECT_EQ(asf_start_time(ctx), -1);
    EXPECT_EQ(asf_measured_duration(ctx), -1);
    EXPECT_EQ(asf_play_duration(ctx, nullptr), -1);
    asf_destroy(ctx);

    fixture::FileProps props;
    props.max_packet_size = 512;
    fixture::Parsed no_data(fixture::header_file({fixture::file_properties(props)}));
    ASSERT_EQ(no_data.result, 0);
    EXPECT_EQ(asf_start_time(no_data.ctx), -1);
    EXPECT_EQ(asf_measured_duration(no_data.ctx), -1);

    // A stream that cannot tell its length (one read in order) is not read
    // ahead of its caller.
    {
        fixture::TimedFile spec;
        spec.objects = {{1, 0, 900, true}, {1, 100, 900, false}};
        testing_io::MemoryIo mem(fixture::build_timed_file(spec));
        mem.unknown_length = true;
        ctx = asf_create(mem.io(), nullptr);
        int64_t data_size = 0;
        ASSERT_EQ(asf_parseheader_only(ctx, &data_size), 0);
        const int64_t pos = mem.pos();
        EXPECT_EQ(asf_start_time(ctx), -1);
        EXPECT_EQ(asf_measured_duration(ctx), -1);
        EXPECT_EQ(mem.pos(), pos);
        asf_destroy(ctx);
    }
    // A streaming context has no packet grid to start from.
    fixture::TimedFile spec;
    spec.objects = {{1, 0, 900, true}, {1, 100, 900, false}};
    for (bool streaming : {true, false}) {
        testing_io::MemoryIo mem(fixture::build_timed_file(spec));
        ctx = asf_create(mem.io(), nullptr);
        int64_t data_size = 0;
        ASSERT_EQ(asf_parseheader_only(ctx, &data_size), 0);
        asf_set_streaming(ctx, streaming ? 1 : 0);
        EXPECT_EQ(asf_start_time(ctx), streaming ? -1 : 0);
        EXPECT_EQ(asf_measured_duration(ctx), streaming ? -1 : 200);
        asf_destroy(ctx);
    }
}

}  // namespace

// asf_data_stopped_early: the reader's end judged against the end the header
// declares. One corpus file read whole, cut inside its data, with a read
// that fails inside its data, before the end, after asf_reset; and a live
// recording, whose data states no end.
TEST(DataTimes, TheDataStoppedEarly) {
    struct Case {
        const char *what;
        const char *file;
        int cut_packets;     // the file cut this many packets before the data's end (0: whole)
        int fail_read;       // the backend read numbered this fails (0: none)
        int objects;         // read this many objects only (-1: to the end)
        bool reset;          // asf_reset after reading
        int early;
    } cases[] = {
        {"read whole", "ff_wmv2_wmav2.asf", 0, 0, -1, false, 0},
        {"cut inside the data", "ff_wmv2_wmav2.asf", 3, 0, -1, false, 1},
        {"a read fails inside the data", "ff_wmv2_wmav2.asf", 0, 6, -1, false, 1},
        {"before the end", "ff_wmv2_wmav2.asf", 0, 0, 5, false, 0},
        {"cut, then asf_reset", "ff_wmv2_wmav2.asf", 3, 0, -1, true, 0},
        {"a live recording read whole", "ff_pipe_broadcast.asf", 0, 0, -1, false, 0},
    };
    for (const Case &c : cases) {
        testing_io::Bytes bytes = testing_io::read_file(testing_io::corpus_path(c.file));
        int64_t data_end = 0;
        {
            testing_io::MemoryIo probe(bytes);
            asf_context_t *ctx = asf_create(probe.io(), nullptr);
            int64_t data_size = 0;
            ASSERT_EQ(asf_parseheader_only(ctx, &data_size), 0) << c.what;
            data_end = asf_indexobject_offset(ctx);
            if (c.cut_packets > 0) bytes.resize(static_cast<size_t>(data_end - c.cut_packets * asf_max_packet_size(ctx)));
            asf_destroy(ctx);
        }
        testing_io::MemoryIo mem(bytes);
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        asf_set_diagnostics(ctx, nullptr, nullptr);
        int64_t data_size = 0;
        ASSERT_EQ(asf_parseheader_only(ctx, &data_size), 0) << c.what;
        if (c.fail_read > 0) {
            mem.only_kind = true;
            mem.kind = testing_io::Op::Read;
            mem.fail_call = mem.reads + c.fail_read;
        }
        EXPECT_EQ(asf_data_stopped_early(ctx), 0) << c.what << ": before reading";
        // A live recording's Data Object states no size: its data runs on.
        EXPECT_EQ(asf_data_size_known(ctx), std::string(c.file) == "ff_pipe_broadcast.asf" ? 0 : 1) << c.what;
        read_objects(ctx, c.objects);
        if (c.reset) asf_reset(ctx);
        EXPECT_EQ(asf_data_stopped_early(ctx), c.early) << c.what;
        asf_destroy(ctx);
    }
}
