// Seeking: the index lookup and estimate of asf_offset_by_timestamp on
// contexts set up by hand, the bisection driven by scripted probes, and
// asf_seek over the packet reader.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "asf/seek/seek.h"
#include "support/corpus_tests.h"
#include "support/expected.h"
#include "support/memory_io.h"
#include "support/streams.h"
#include "support/timed_file.h"
#include "xmedia/alloc.h"

using asfkit::SeekOutcome;
using asfkit::SeekProbe;
using testing_io::MemoryIo;

namespace {

// The seek calls take microseconds, but play_duration and index intervals count 100 ns units and
// preroll counts milliseconds. The tests below mix all three, so convert before changing a value.
constexpr int64_t kSecond = 1000000;  // microseconds

// A context with one video stream whose index and file values are filled by
// hand, as the header parse and the reader would leave them.
class OffsetTest : public ::testing::Test {
public:
    MemoryIo mem;
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    asf_stream_t *video = nullptr;

    void SetUp() override {
        video = fixture::push_stream(ctx, 1, 2);
        ctx->max_packet_size = 1000;
        ctx->data_offset = 5050;
        ctx->total_packets = 1000;
        ctx->play_duration = 1000000000;  // 100 s
        ctx->preroll = 3000;
    }
    void TearDown() override { asf_destroy(ctx); }

    // The default interval of 10,000,000 units is 1 s, so entry i covers second i. The lookup
    // reaches the index through ctx->video_stream; while that is null, positions come from the
    // estimate.
    void give_index(const std::vector<uint32_t> &packets, int64_t interval = 10000000) {
        fixture::give_index(video, packets, interval);
        ctx->video_stream = video;
    }
};

constexpr int kForward = 0;
constexpr int kBackward = 1;

struct IndexCase {
    const char *what;
    int64_t t;
    int direction;
    // A byte position: packet number * 1000 + 5050, so packet 7 is at 12050 and packet 9 at 14050.
    int64_t expected;
};

TEST_F(OffsetTest, IndexLookupWalksRuns) {
    // Equal neighbouring entries form a run. Time 1.5 s falls on entry 1, packet 0: backward
    // returns that packet, while forward walks on to entry 3, where 7 begins. Time 3.2 s already
    // falls on entry 3, the start of its run, so forward stays there.
    give_index({0, 0, 0, 7, 7, 9});
    const IndexCase cases[] = {
        {"forward inside a run moves to the next run", 1500000, kForward, 12050},
        {"backward keeps the entry", 1500000, kBackward, 5050},
        {"forward at the start of a run keeps it", 3200000, kForward, 12050},
        {"forward inside the run of 7 moves to 9", 4500000, kForward, 14050},
        {"backward inside the run of 7", 4500000, kBackward, 12050},
        {"entry 0 never begins a run", 500000, kForward, 12050},
        {"beyond the table forward: last entry", 9000000, kForward, 14050},
        {"beyond the table backward: last entry", 9000000, kBackward, 14050},
        {"any non-zero direction is backward", 4500000, -7, 12050},
        {"a time whose units overflow takes the last entry", INT64_MAX, kForward, 14050},
    };
    // Each case only reads the context, so their order does not matter.
    for (const IndexCase &c : cases) {
        EXPECT_EQ(asf_offset_by_timestamp(ctx, c.t, c.direction), c.expected) << c.what;
    }
}

TEST_F(OffsetTest, ForwardWithoutAFollowingRunTakesTheLastEntry) {
    // Time 2.5 s falls on entry 2, in the middle of the run of 3. No other packet follows, so the
    // walk stops at the last entry, which is 3 as well and gives 8050.
    give_index({0, 3, 3, 3});
    EXPECT_EQ(asf_offset_by_timestamp(ctx, 2500000, kForward), 3 * 1000 + 5050);
}

TEST_F(OffsetTest, EstimateTakesTheSameFractionOfTheData) {
    // 48.5 s of 100 s less the 3 s preroll: 97,000,000 us, 500 packets.
    EXPECT_EQ(asf_offset_by_timestamp(ctx, 48500000, kForward), 505050);
    // Direction plays no part in the estimate: it only chooses between entries of an index.
    EXPECT_EQ(asf_offset_by_timestamp(ctx, 48500000, kBackward), 505050);
}

// The cases run in order on one context and what they set up stays. The first must remain first,
// because it needs video_stream to be still null, and every later case sets it. An expected 505050
// is the estimate for 48.5 s, whereas an index lookup would give 14050 or, for the one-entry
// table, 47050.
TEST_F(OffsetTest, EstimateServesWhenTheIndexCannot) {
    struct Case {
        const char *what;
        std::function<void(OffsetTest &)> setup;
        int64_t t;
        int64_t expected;
    } cases[] = {
        {"no video object read yet", [](OffsetTest &) {}, 48500000, 505050},
        {"time 0 with an index", [](OffsetTest &f) { f.give_index({0, 0, 0, 7, 7, 9}); }, 0, 5050},
        {"a one-entry index", [](OffsetTest &f) { f.give_index({42}); }, 48500000, 505050},
        {"an index interval of 0", [](OffsetTest &f) { f.give_index({0, 0, 0, 7, 7, 9}, 0); }, 48500000, 505050},
        {"a count without entries",
         [](OffsetTest &f) {
             // The entries are released through the library's own allocator and the pointer is
             // cleared, so the stream keeps no freed memory. The count of 6 and the valid interval
             // stay behind, so only the null pointer can turn the lookup away.
             asfkit::mem_free(f.video->index);
             f.video->index = nullptr;
             f.video->index_count = 6;
             f.video->index_interval = 10000000;
             f.ctx->video_stream = f.video;
         },
         48500000, 505050},
    };
    for (const Case &c : cases) {
        c.setup(*this);
        EXPECT_EQ(asf_offset_by_timestamp(ctx, c.t, kForward), c.expected) << c.what;
    }
}

TEST_F(OffsetTest, DegenerateValuesGiveDefinedPositions) {
    // Play duration equal to the preroll: the estimate's divisor is 0.
    ctx->play_duration = 30000000;
    // A duration of 30,000,000 units and a preroll of 3000 ms are both 3 s, which leaves nothing
    // to divide by. The result is then the first packet, at data_offset.
    EXPECT_EQ(asf_offset_by_timestamp(ctx, 48500000, kForward), 5050);
    ctx->play_duration = 0;
    ctx->preroll = 0;
    EXPECT_EQ(asf_offset_by_timestamp(ctx, 48500000, kForward), 5050);
    // Negative times are taken as 0.
    ctx->play_duration = 1000000000;
    ctx->preroll = 3000;
    EXPECT_EQ(asf_offset_by_timestamp(ctx, -1, kForward), 5050);
    EXPECT_EQ(asf_offset_by_timestamp(ctx, INT64_MIN, kBackward), 5050);
    give_index({0, 0, 0, 7, 7, 9});
    // With an index in place, -1.5 s still gives the first packet. Taken as 0 it goes to the
    // estimate, while a lookup of entry 0 would have walked forward to packet 7, at 12050.
    EXPECT_EQ(asf_offset_by_timestamp(ctx, -1500000, kForward), 5050);
}

TEST_F(OffsetTest, EstimateUsesTheFullProductInsteadOfAWrappedOne) {
    // 2^40 us * 2^40 packets / 2^50 us = 2^30 packets; the 64-bit product
    // would wrap to 0 and give the first packet.
    ctx->preroll = 0;
    // Ten units make one microsecond, so this is 2^50 us. With a preroll of 0 and 1-byte packets,
    // the expected position is the packet number plus data_offset.
    ctx->play_duration = int64_t{10} << 50;
    ctx->total_packets = int64_t{1} << 40;
    ctx->max_packet_size = 1;
    EXPECT_EQ(asf_offset_by_timestamp(ctx, int64_t{1} << 40, kForward), 5050 + (int64_t{1} << 30));
    // A quotient beyond 64 bits saturates at the largest position.
    ctx->play_duration = 10;
    ctx->total_packets = INT64_MAX;
    EXPECT_EQ(asf_offset_by_timestamp(ctx, INT64_MAX, kForward), INT64_MAX);
}

TEST_F(OffsetTest, PositionsSaturateInsteadOfOverflowing) {
    // Time 1.5 s falls on entry 1, which differs from entry 0 and so begins a run: both directions
    // use it. Its product with the packet size, about 1.8 * 10^19, already exceeds INT64_MAX
    // before the data offset is added.
    give_index({0, 0xFFFFFFFFu});
    ctx->max_packet_size = 0xFFFFFFFFu;
    ctx->data_offset = INT64_MAX - 10;
    EXPECT_EQ(asf_offset_by_timestamp(ctx, 1500000, kForward), INT64_MAX);
    EXPECT_EQ(asf_offset_by_timestamp(ctx, 1500000, kBackward), INT64_MAX);
}

// ---------------------------------------------------------------------------
// The bisection, with probes scripted as a function of the probe time.

struct Script {
    // Gives the object the reader would deliver first from a probe time; the search sees nothing
    // else of a file.
    std::function<SeekProbe(int64_t)> answer;
    std::vector<int64_t> probes;
};

// The callback handed to seek_search; state is the Script that run() passes along. Each probe time
// is recorded before it is answered, so the tests can check the order of probes.
SeekProbe scripted(void *state, int64_t probe_time) {
    auto *s = static_cast<Script *>(state);
    s->probes.push_back(probe_time);
    return s->answer(probe_time);
}

SeekProbe object_at(int64_t pts) { return {SeekProbe::kObject, pts}; }
SeekProbe nothing() { return {SeekProbe::kNothing, -1}; }

SeekOutcome run(Script &s, int64_t target, uint64_t duration_us) {
    return asfkit::seek_search(target, duration_us, scripted, &s);
}

// The span reaches 600 s to each side of the target, cut off at 0 and at the duration. For 700 s
// in 2000 s that is 100 s to 1300 s; for 100 s in 300 s both ends are cut, giving 0 to 300 s.
TEST(SeekSearch, BoundsStartASpanAroundTheTarget) {
    struct Case {
        int64_t target;
        uint64_t duration;
        uint64_t lower, upper;
    } cases[] = {
        {100 * kSecond, 300 * kSecond, 0, 300 * kSecond},
        {700 * kSecond, 2000 * kSecond, 100 * kSecond, 1300 * kSecond},
        {600 * kSecond, 5000 * kSecond, 0, 1200 * kSecond},
        {0, 0, 0, 0},
        {-5 * kSecond, 300 * kSecond, 0, 300 * kSecond},
    };
    for (const Case &c : cases) {
        const asfkit::SeekBounds b = asfkit::seek_initial_bounds(c.target, c.duration);
        EXPECT_EQ(b.lower, c.lower) << c.target;
        EXPECT_EQ(b.upper, c.upper) << c.target;
    }
}

// The first probe is the target itself, within bounds of 0 and 100 s. An object at 50 s raises the
// lower bound to 60 s, so the next probe is 80 s; an object at 70 s lowers the upper bound to 80
// s, so the next is 70 s. The object at 61 s is within 4 s of the target and ends the search.
TEST(SeekSearch, ThreeProbesNarrowOntoTheTarget) {
    Script s;
    s.answer = [](int64_t probe) {
        if (probe == 60 * kSecond) return object_at(50 * kSecond);  // too early
        if (probe == 80 * kSecond) return object_at(70 * kSecond);  // too late
        if (probe == 70 * kSecond) return object_at(61 * kSecond);  // accepted
        return nothing();
    };
    const SeekOutcome out = run(s, 60 * kSecond, 100 * kSecond);
    EXPECT_TRUE(out.found);
    EXPECT_EQ(out.probes, 3);
    EXPECT_EQ(out.last_probe, 70 * kSecond);
    EXPECT_EQ(s.probes, (std::vector<int64_t>{60 * kSecond, 80 * kSecond, 70 * kSecond}));
}

TEST(SeekSearch, FirstProbesOfASeekTo100sIn300sShowItsBounds) {
    // Too early moves the lower bound to the target: the next probe is the
    // middle of 100 s and the upper bound 300 s. Too late: of 0 and 100 s.
    Script early{[](int64_t) { return object_at(0); }, {}};
    run(early, 100 * kSecond, 300 * kSecond);
    ASSERT_GE(early.probes.size(), 2u);
    EXPECT_EQ(early.probes[1], 200 * kSecond);
    Script late{[](int64_t) { return object_at(1000 * kSecond); }, {}};
    run(late, 100 * kSecond, 300 * kSecond);
    ASSERT_GE(late.probes.size(), 2u);
    EXPECT_EQ(late.probes[1], 50 * kSecond);
}

TEST(SeekSearch, AcceptanceWindowIsOpen) {
    const int64_t target = 100 * kSecond;
    struct Case {
        const char *what;
        int64_t pts;
        bool accepted;
        bool next_is_later;  // when rejected: too early moves the search on
    } cases[] = {
        {"exactly 4 s early", target - 4000000, false, true},
        {"exactly 4 s late", target + 4000000, false, false},
        {"3.999999 s early", target - 3999999, true, false},
        {"3.999999 s late", target + 3999999, true, false},
        {"on the target", target, true, false},
        {"no presentation time", -1, false, true},
    };
    for (const Case &c : cases) {
        // Only the first probe, at the target, gets the case's object. Any other probe gets one
        // exactly on the target, so a rejected case ends at its second probe, whose side of the
        // target shows which bound moved.
        Script s{[&c](int64_t probe) { return probe == target ? object_at(c.pts) : object_at(target); }, {}};
        const SeekOutcome out = run(s, target, 300 * kSecond);
        EXPECT_TRUE(out.found) << c.what;
        if (c.accepted) {
            EXPECT_EQ(s.probes.size(), 1u) << c.what;
            continue;
        }
        ASSERT_EQ(s.probes.size(), 2u) << c.what;
        EXPECT_EQ(s.probes[1] > target, c.next_is_later) << c.what;
    }
}

TEST(SeekSearch, NoPresentationTimeIsAcceptedOnlyNearTimeZero) {
    // pts -1 lies strictly within 4 s only of targets below 3,999,999.
    const struct {
        int64_t target;
        bool found;
    } cases[] = {{0, true}, {3999998, true}, {3999999, false}, {4000000, false}, {60 * kSecond, false}};
    // For 3,999,998 the window begins just above -2, so -1 is inside. For 3,999,999 it begins just
    // above -1, and the open end leaves -1 out.
    for (const auto &c : cases) {
        Script s{[](int64_t) { return object_at(-1); }, {}};
        EXPECT_EQ(run(s, c.target, 300 * kSecond).found, c.found) << c.target;
    }
}

TEST(SeekSearch, ReaderEndingWithoutAnObjectCountsAsTooLate) {
    // Probes behind the data find nothing; the search moves earlier.
    Script s{[](int64_t probe) { return probe > 40 * kSecond ? nothing() : object_at(probe + kSecond); }, {}};
    const SeekOutcome out = run(s, 100 * kSecond, 300 * kSecond);
    EXPECT_FALSE(out.found);  // nothing lies within 4 s of 100 s
    ASSERT_GE(s.probes.size(), 2u);
    EXPECT_EQ(s.probes[1], 50 * kSecond);
    // The window of 42 s runs from 38 s to 46 s. Probe 42 s finds nothing, so the search drops to
    // 21 s and climbs through 31.5 s and 36.75 s, whose objects are too early, to 39.375 s, whose
    // object at 40.375 s is accepted.
    Script t{[](int64_t probe) { return probe > 40 * kSecond ? nothing() : object_at(probe + kSecond); }, {}};
    const SeekOutcome near = run(t, 42 * kSecond, 300 * kSecond);
    EXPECT_TRUE(near.found);
    EXPECT_LE(near.last_probe, 40 * kSecond);
}

TEST(SeekSearch, AlwaysEnds) {
    struct Case {
        const char *what;
        int64_t target;
        uint64_t duration;
        std::function<SeekProbe(int64_t)> answer;
        // An upper limit for the number of probes; a search may close its bounds sooner.
        int max_probes;
    } cases[] = {
        {"reader never delivers", 100 * kSecond, 300 * kSecond, [](int64_t) { return nothing(); }, 31},
        {"every object too early", 100 * kSecond, 300 * kSecond, [](int64_t) { return object_at(-1); }, 31},
        {"every object too late", 700 * kSecond, 3000 * kSecond,
         [](int64_t) { return object_at(INT64_MAX); }, 31},
        {"objects 8 s apart around the target", 100 * kSecond, 300 * kSecond,
         [](int64_t probe) { return object_at(probe < 100 * kSecond ? 96 * kSecond : 104 * kSecond); }, 31},
        {"a widest first interval", 600 * kSecond, 5000 * kSecond, [](int64_t) { return object_at(0); }, 31},
        {"a target far beyond a short file, objects too early", int64_t{1} << 50, kSecond,
         [](int64_t) { return object_at(0); }, 31},
        {"the largest target", INT64_MAX, UINT64_MAX / 10, [](int64_t) { return nothing(); }, 31},
        {"bounds 10 us apart close after 5 probes", 0, 10, [](int64_t) { return object_at(-10 * kSecond); }, 5},
    };
    for (const Case &c : cases) {
        Script s{c.answer, {}};
        const SeekOutcome out = run(s, c.target, c.duration);
        EXPECT_FALSE(out.found) << c.what;
        EXPECT_LE(out.probes, c.max_probes) << c.what;
        EXPECT_EQ(static_cast<size_t>(out.probes), s.probes.size()) << c.what;
        EXPECT_EQ(out.last_probe, s.probes.back()) << c.what;
        // Bounds that have closed to 1 us would yield the same middle again. Two equal probes in a
        // row would mean that the search went on without making progress.
        for (size_t i = 1; i < s.probes.size(); ++i) {
            EXPECT_NE(s.probes[i], s.probes[i - 1]) << c.what << ": a probe repeated";
        }
    }
}

// The first probe, at 600 s, leaves 600 s up to the upper bound of 1200 s. That is 600,000,000 us,
// between 2^29 and 2^30, so 30 more halvings bring it down to 1 us: 31 probes, the last one 1 us
// below the upper bound.
TEST(SeekSearch, WidestIntervalTakesExactlyTheBound) {
    Script s{[](int64_t) { return object_at(0); }, {}};
    EXPECT_EQ(run(s, 600 * kSecond, 5000 * kSecond).probes, asfkit::kSeekMaxProbes);
    EXPECT_EQ(s.probes.back(), 1200 * kSecond - 1);
}

TEST(SeekSearch, NegativeTargetIsTakenAsZero) {
    // An object at 3 s lies within 4 s of time 0 but 23 s from the raw target, so acceptance at
    // the first probe shows that the comparison uses 0 too.
    Script s{[](int64_t) { return object_at(3 * kSecond); }, {}};
    const SeekOutcome out = run(s, -20 * kSecond, 300 * kSecond);
    EXPECT_TRUE(out.found);
    EXPECT_EQ(s.probes, (std::vector<int64_t>{0}));
}

// ---------------------------------------------------------------------------
// asf_seek itself.

TEST(Seek, StreamThatCannotSeekIsLeftAlone) {
    MemoryIo mem(testing_io::Bytes(4096, 0));
    mem.no_seek = true;
    mem.refresh();
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    // An arbitrary value that a reset would replace with -1, so finding it unchanged shows that
    // the reader state was not touched.
    ctx->packets_left = 7;
    EXPECT_EQ(asf_seek(ctx, 10 * kSecond, kForward), 1);
    EXPECT_EQ(ctx->packets_left, 7);  // not even reset
    EXPECT_EQ(mem.calls(), 0);
    asf_destroy(ctx);
}

// A generated file of 40 s: a video frame every 500 ms, a key frame every
// 2 s, an audio object every 250 ms.
fixture::TimedFile forty_seconds(bool with_index) {
    fixture::TimedFile spec;
    spec.packet_size = 1024;
    spec.preroll_ms = 3000;
    spec.with_index = with_index;
    // Presentation times include the preroll of 3000 ms, so they run from 3 s to 42.75 s. Seek
    // targets in the tests below are on the same scale.
    for (uint32_t ms = 0; ms < 40000; ms += 250) {
        if (ms % 500 == 0) spec.objects.push_back({1, 3000 + ms, ms % 2000 == 0 ? 6000u : 1500u, ms % 2000 == 0});
        spec.objects.push_back({2, 3000 + ms, 300, false});
    }
    return spec;
}

TEST(SeekFixture, GeneratedFileHeaderParses) {
    fixture::TimedLayout layout;
    MemoryIo mem(fixture::build_timed_file(forty_seconds(true), &layout));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    ASSERT_EQ(asf_parseheader(ctx), 0);
    EXPECT_EQ(ctx->data_offset, layout.data_offset);
    EXPECT_EQ(ctx->total_packets, static_cast<int64_t>(layout.packets));
    EXPECT_EQ(ctx->max_packet_size, 1024u);
    EXPECT_EQ(asf_stream_count(ctx), 2);
    EXPECT_EQ(layout.index.size(), 43u);  // 42.85 s of play duration, an entry a second
    asf_destroy(ctx);
}

// ---------------------------------------------------------------------------
// asf_seek over the packet reader.

// Reads until the reader delivers an object: its pts, or nullopt-like -2
// when the data ends first.
constexpr int64_t kNoObject = -2;

int64_t next_object_pts(asf_context_t *ctx) {
    for (;;) {
        xmedia_packet_t *pkt = nullptr;
        const int r = asf_parse(ctx, &pkt);
        // The object is checked before the result code, and its pts is copied before the reference
        // is given up. Results other than 1 without an object just read on, so a failed read does
        // not end the loop.
        if (pkt != nullptr) {
            const int64_t pts = pkt->pts;
            asf_packet_unref(pkt);
            return pts;
        }
        if (r == 1) return kNoObject;
    }
}

// Reads on until a video object has made the index usable.
void read_until_video_object(asf_context_t *ctx) {
    // Stopping at the end of the data keeps this from looping forever on a file that never sets
    // video_stream.
    while (ctx->video_stream == nullptr && next_object_pts(ctx) != kNoObject) {
    }
}

bool within_window(int64_t pts, int64_t target) {
    // The explicit test for kNoObject matters near time 0: the value -2 lies within 4 s of a
    // target of 0 and would otherwise pass as an object.
    return pts != kNoObject && pts > target - asfkit::kSeekWindow && pts < target + asfkit::kSeekWindow;
}

class SeekFile : public ::testing::Test {
public:
    std::unique_ptr<MemoryIo> mem;
    asf_context_t *ctx = nullptr;
    fixture::TimedLayout layout;

    // Replacing mem frees the previous stream, so a context still using it must be destroyed
    // before another call. A failed ASSERT here returns from open() only, and the calling test
    // runs on.
    void open(const fixture::TimedFile &spec) {
        mem = std::make_unique<MemoryIo>(fixture::build_timed_file(spec, &layout));
        ctx = asf_create(mem->io(), nullptr);
        ASSERT_EQ(asf_parseheader(ctx), 0);
    }
    void TearDown() override { asf_destroy(ctx); }
};

// Every 1.5 s of the 40 s, forward and backward, by estimate and by index:
// the first object after the seek lies within the window.
TEST_F(SeekFile, FirstObjectAfterASeekLiesNearTheTarget) {
    for (bool with_index : {false, true}) {
        open(forty_seconds(with_index));
        // Without this read, the seeks would start on the estimate even in a file that has an
        // index.
        if (with_index) read_until_video_object(ctx);
        for (int direction : {kForward, kBackward}) {
            for (int64_t t = 3 * kSecond; t < 43 * kSecond; t += 1500000) {
                ASSERT_EQ(asf_seek(ctx, t, direction), 0) << t << " index " << with_index;
                const int64_t pts = next_object_pts(ctx);
                EXPECT_TRUE(within_window(pts, t)) << t << ": " << pts << " index " << with_index;
            }
        }
        asf_destroy(ctx);
        // TearDown destroys whatever ctx holds, so a stale pointer here would be destroyed twice.
        ctx = nullptr;
    }
}

TEST_F(SeekFile, SeekLeavesTheReaderAtAPacketStartFreshlyReset) {
    open(forty_seconds(true));
    read_until_video_object(ctx);
    ASSERT_EQ(asf_seek(ctx, 20 * kSecond, kForward), 0);
    // Seeking by 0 from the current position only reports where the stream stands.
    const int64_t pos = xmedia_io_seek(ctx->io, 0, SEEK_CUR);
    EXPECT_EQ((pos - layout.data_offset) % 1024, 0);
    EXPECT_EQ(ctx->packets_left, -1);
    EXPECT_EQ(ctx->payloads_left, 0);
    // A partly assembled object kept from before the seek would otherwise be joined with payloads
    // from the new position.
    for (asf_stream_t *st = ctx->streams; st != nullptr; st = st->next) EXPECT_EQ(st->packet, nullptr);
}

TEST_F(SeekFile, SeeksOutsideTheDataEnd) {
    const struct {
        const char *what;
        // The last object is at 42.75 s, so the open window reaches it only from targets below
        // 46.75 s; 47 s is just outside. All cases share one context, so a seek must also work
        // after one that found nothing.
        int64_t t;
        int expected;
    } cases[] = {
        {"past the end", 1000 * kSecond, 1},
        {"just past the window of the last object", 47 * kSecond, 1},
        {"the largest time", INT64_MAX, 1},
        {"negative: taken as 0", -10 * kSecond, 0},
        {"0: the first objects lie within 4 s", 0, 0},
    };
    open(forty_seconds(true));
    read_until_video_object(ctx);
    for (const auto &c : cases) {
        int probes = 0;
        EXPECT_EQ(asfkit::seek_with_probe_count(ctx, c.t, kForward, &probes), c.expected) << c.what;
        EXPECT_LE(probes, asfkit::kSeekMaxProbes) << c.what;
        const int64_t pts = next_object_pts(ctx);
        if (c.expected == 0) {
            EXPECT_TRUE(within_window(pts, c.t < 0 ? 0 : c.t)) << c.what;
        }
    }
}

TEST_F(SeekFile, DurationEqualToThePrerollStillSeeks) {
    // The estimate's divisor is 0: every probe starts at the first packet.
    fixture::TimedFile spec = forty_seconds(false);
    // Milliseconds to 100 ns units: 3000 * 10000 = 30,000,000, the same 3 s as the preroll.
    spec.play_duration = spec.preroll_ms * 10000;
    open(spec);
    ASSERT_EQ(asf_seek(ctx, 5 * kSecond, kForward), 0);
    // The probe has read past the first packet to find an object, so this position shows that the
    // stream was put back to the start of the probe.
    EXPECT_EQ(xmedia_io_seek(ctx->io, 0, SEEK_CUR), layout.data_offset);
    EXPECT_EQ(next_object_pts(ctx), 3 * kSecond);
    // The object at 3 s was near enough to 5 s but is too early for 30 s. Later probes start at
    // the same packet and find it again, so the search closes without success.
    EXPECT_EQ(asf_seek(ctx, 30 * kSecond, kForward), 1);
}

TEST_F(SeekFile, ZeroIndexIntervalFallsBackToTheEstimate) {
    fixture::TimedFile spec = forty_seconds(true);
    fixture::Bytes file = fixture::build_timed_file(spec, &layout);
    // The index object ends the file: 56 fixed bytes, then 6 per entry. Its 8-byte interval is at
    // offset 40, after the 16-byte GUID, the 8-byte size and the 16-byte file ID.
    const size_t index_size = 56 + 6 * layout.index.size();
    for (int i = 0; i < 8; ++i) file[file.size() - index_size + 40 + static_cast<size_t>(i)] = 0;
    mem = std::make_unique<MemoryIo>(file);
    ctx = asf_create(mem->io(), nullptr);
    ASSERT_EQ(asf_parseheader(ctx), 0);
    read_until_video_object(ctx);
    for (int64_t t = 4 * kSecond; t < 43 * kSecond; t += 5 * kSecond) {
        ASSERT_EQ(asf_seek(ctx, t, kForward), 0) << t;
        EXPECT_TRUE(within_window(next_object_pts(ctx), t)) << t;
    }
}

TEST_F(SeekFile, ReadFailuresEndTheSearch) {
    // One failing read anywhere in the search: it still ends, and a success
    // still means the next object lies near the target.
    for (long n = 1; n < 60; ++n) {
        asf_destroy(ctx);
        open(forty_seconds(true));
        read_until_video_object(ctx);
        // The failure is armed only now, so that the header parse and the first video object are
        // read undisturbed.
        mem->only_kind = true;
        mem->kind = testing_io::Op::Read;
        mem->fail_call = n;
        int probes = 0;
        const int r = asfkit::seek_with_probe_count(ctx, 20 * kSecond, kForward, &probes);
        EXPECT_LE(probes, asfkit::kSeekMaxProbes) << n;
        mem->fail_call = 0;  // a failure the search did not reach stays out of the check
        if (r == 0) {
            EXPECT_TRUE(within_window(next_object_pts(ctx), 20 * kSecond)) << n;
        }
    }
    // A stream whose every read fails: nothing is found.
    ctx->io->read = [](xmedia_io_t *, void *, int) { return -1; };
    int probes = 0;
    EXPECT_EQ(asfkit::seek_with_probe_count(ctx, 20 * kSecond, kForward, &probes), 1);
    EXPECT_LE(probes, asfkit::kSeekMaxProbes);
}

// ---------------------------------------------------------------------------
// The corpus: seeks to a spread of times over each file's objects.

struct CorpusTimes {
    // The reversed start values let the first packet set first_us. A file without packet lines
    // keeps first_us above last_us, which the corpus test rejects before it seeks.
    int64_t first_us = INT64_MAX, last_us = 0;
};

// The pts range of a file's objects, preroll included, from NAME.expected.
CorpusTimes corpus_times(const testing_io::Expected &e) {
    CorpusTimes r;
    const int64_t preroll = std::atoll(e.field("file", "preroll").c_str());
    for (const std::string &line : e.of("packet")) {
        std::istringstream in(line);
        std::string word;
        int64_t stream = 0, pts = 0;
        in >> word >> stream >> pts;
        // The listed times are milliseconds without the preroll, while the reader's pts are
        // microseconds that include it.
        const int64_t us = (pts + preroll) * 1000;
        r.first_us = std::min(r.first_us, us);
        r.last_us = std::max(r.last_us, us);
    }
    return r;
}

// Over every byte stream of the library: a seek's probes jump back and forth,
// which a buffered stream must follow exactly.
class CorpusSeek : public ::testing::TestWithParam<testing_io::BackendAndFile> {};

TEST_P(CorpusSeek, FirstObjectAfterASeekLiesNearTheTarget) {
    const std::string name = std::get<1>(GetParam());
    const testing_io::Expected expected = testing_io::load_expected(name);
    const CorpusTimes times = corpus_times(expected);
    ASSERT_LT(times.first_us, times.last_us) << name;
    testing_io::Stream stream(std::get<0>(GetParam()), testing_io::corpus_path(name));
    ASSERT_NE(stream.io(), nullptr);
    // Both rounds share one stream, so the second header parse begins on a stream whose position
    // the first round has moved. The second round also gets an index lookup, if the file has an
    // index, from its first seek on.
    for (bool after_a_video_object : {false, true}) {
        asf_context_t *ctx = asf_create(stream.io(), nullptr);
        ASSERT_EQ(asf_parseheader(ctx), 0);
        if (after_a_video_object) read_until_video_object(ctx);
        constexpr int kSteps = 12;
        for (int k = 0; k <= kSteps; ++k) {
            // Thirteen evenly spaced times, including both ends. Multiplying before dividing keeps
            // the rounding below 1 us.
            const int64_t t = times.first_us + (times.last_us - times.first_us) * k / kSteps;
            for (int direction : {kForward, kBackward}) {
                EXPECT_EQ(asf_seek(ctx, t, direction), 0) << name << " at " << t;
                const int64_t pts = next_object_pts(ctx);
                EXPECT_TRUE(within_window(pts, t)) << name << " at " << t << ": " << pts;
            }
        }
        // Ten minutes behind the last object is far outside the window, so the search must end
        // without success.
        EXPECT_EQ(asf_seek(ctx, times.last_us + 600 * kSecond, kForward), 1) << name;
        asf_destroy(ctx);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSeek, testing_io::every_backend_and_corpus_file(),
                         testing_io::BackendAndFileName());

}  // namespace
