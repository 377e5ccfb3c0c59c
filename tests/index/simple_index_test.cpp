// The Simple Index: the walk behind the Data Object in asf_parseheader and
// asf_read_indexes, asf_readindex and asf_set_index (which stream, how many entries), and the
// index queries asf_indexobject_count and asf_printindex.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/asf_writer.h"
#include "support/corpus_report.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "support/packet_writer.h"
#include "support/streams.h"
#include "xmedia/alloc.h"

using fixture::Bytes;

namespace {

constexpr int kAudio = 1;
constexpr int kVideo = 2;

// A whole file through asf_parseheader, with what it printed.
struct FullParse {
    explicit FullParse(const Bytes &file) : mem(file), ctx(asf_create(mem.io(), nullptr)) {
        printed = corpus_report::capture_stdout([&] { result = asf_parseheader(ctx); });
    }
    ~FullParse() { asf_destroy(ctx); }
    FullParse(const FullParse &) = delete;
    FullParse &operator=(const FullParse &) = delete;
    asf_stream_t *stream_number(int n) const {
        for (asf_stream_t *st = ctx->streams; st != nullptr; st = st->next)
            if (asf_stream_id(st) == n) return st;
        return nullptr;
    }

    testing_io::MemoryIo mem;
    asf_context_t *ctx;
    int result = -1;
    std::string printed;
};

// A play duration of 100 s: the index entries of these files all lie inside
// the time line (entries beyond it are not kept).
fixture::FileProps props(uint64_t packets = 10) {
    fixture::FileProps fp;
    fp.max_packet_size = 1000;
    fp.data_packets = packets;
    fp.play_duration = 1000000000;
    return fp;
}

// Header with the given streams, a Data Object whose packets are `data`
// bytes of zeros, then the trailer objects.
Bytes file_with(const std::vector<Bytes> &streams, size_t data, const std::vector<Bytes> &trailer) {
    std::vector<Bytes> header{fixture::file_properties(props())};
    header.insert(header.end(), streams.begin(), streams.end());
    return fixture::demux_file(header, {Bytes(data, 0)}, trailer);
}

fixture::SimpleIndex index_of(std::vector<uint32_t> packets) {
    fixture::SimpleIndex s;
    s.packets = std::move(packets);
    return s;
}

std::vector<uint32_t> entries(const asf_stream_t *st) {
    if (st->index == nullptr) return {};
    return std::vector<uint32_t>(st->index, st->index + st->index_count);
}

std::string print_index(asf_context_t *ctx) {
    FILE *f = std::tmpfile();
    asf_printindex(ctx, f);
    std::rewind(f);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f) != nullptr) out += buf;
    std::fclose(f);
    return out;
}

// ---------------------------------------------------------------------------
// The walk behind the Data Object

TEST(IndexWalk, SimpleIndexBehindTheDataGoesToTheStreamDeclaredLast) {
    // Data Object of 1,000,050 bytes, Simple Index of 80 (four entries).
    Bytes file = file_with({fixture::audio_stream(1), fixture::audio_stream(2)}, 1000000,
                           {fixture::simple_index(index_of({0, 0, 12, 30}))});
    FullParse f(file);
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.ctx->data_size, 1000050);
    EXPECT_EQ(f.printed, "object_size 1000080\n");
    asf_stream_t *last = asf_stream(f.ctx, 0);
    EXPECT_EQ(asf_stream_id(last), 2);
    EXPECT_EQ(last->index_interval, 10000000);
    EXPECT_EQ(entries(last), (std::vector<uint32_t>{0, 0, 12, 30}));
    EXPECT_EQ(f.stream_number(1)->index, nullptr);
    EXPECT_EQ(f.mem.pos(), f.ctx->data_offset);
    EXPECT_EQ(f.ctx->packets_left, f.ctx->data_packets_count);
}

TEST(IndexWalk, EveryObjectBehindTheDataCostsItsSize) {
    Bytes file = file_with({fixture::audio_stream(1)}, 1000000,
                           {fixture::object(ASF_Index_Object, Bytes(10, 0)),
                            fixture::simple_index(index_of({0, 0, 12, 30}))});
    FullParse f(file);
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.printed, "object_size 1000034\nobject_size 1000114\n");
    EXPECT_EQ(entries(f.stream_number(1)), (std::vector<uint32_t>{0, 0, 12, 30}));
}

TEST(IndexWalk, IndexesGoToStreamsInListOrder) {
    Bytes file = file_with({fixture::audio_stream(1), fixture::audio_stream(2)}, 100,
                           {fixture::simple_index(index_of({1})), fixture::simple_index(index_of({2, 2}))});
    FullParse f(file);
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(entries(f.stream_number(2)), (std::vector<uint32_t>{1}));
    EXPECT_EQ(entries(f.stream_number(1)), (std::vector<uint32_t>{2, 2}));
}

TEST(IndexWalk, IndexGoesToTheVideoStreamFirst) {
    // Video declared first and audio after it, as ffmpeg writes them: the
    // audio stream heads the list, yet the index belongs to the video.
    Bytes file = file_with({fixture::video_stream(1), fixture::audio_stream(2)}, 100,
                           {fixture::simple_index(index_of({7})), fixture::simple_index(index_of({8}))});
    FullParse f(file);
    ASSERT_EQ(f.result, 0);
    ASSERT_EQ(asf_stream_type(f.stream_number(1)), kVideo);
    EXPECT_EQ(entries(f.stream_number(1)), (std::vector<uint32_t>{7}));
    EXPECT_EQ(entries(f.stream_number(2)), (std::vector<uint32_t>{8}));
}

TEST(IndexWalk, ObjectSmallerThanAHeaderEndsTheWalk) {
    Bytes file = file_with({fixture::audio_stream(1)}, 100,
                           {fixture::object(ASF_Padding_Object, {}, 10), fixture::simple_index(index_of({1}))});
    FullParse f(file);
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.printed, "");
    EXPECT_EQ(f.stream_number(1)->index, nullptr);
}

TEST(IndexWalk, FileEndingWithTheDataWalksNothing) {
    FullParse f(file_with({fixture::audio_stream(1)}, 100, {}));
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.printed, "");
    EXPECT_EQ(f.mem.pos(), f.ctx->data_offset);
}

TEST(IndexWalk, BroadcastPlaceholderSizeWalksNothing) {
    // A live recording's Data Object size of 50 says nothing of where the
    // data ends; what follows the header is packets, not objects.
    fixture::FileProps fp = props(0);
    fp.flags = 0x1;
    Bytes file = fixture::demux_file({fixture::file_properties(fp), fixture::audio_stream(1)}, {},
                                     {fixture::simple_index(index_of({1}))}, 50);
    FullParse f(file);
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.printed, "");
    EXPECT_EQ(f.stream_number(1)->index, nullptr);
    EXPECT_EQ(f.ctx->packets_left, -1);  // no packet budget either
}

// asf_read_indexes: the walk asf_parseheader makes, later, once; the reader
// goes on from where it stood.
TEST(ReadIndexes, WalksTheObjectsBehindTheDataOnceAndKeepsThePosition) {
    const Bytes file = file_with({fixture::audio_stream(1), fixture::audio_stream(2)}, 1000,
                                 {fixture::object(ASF_Index_Object, Bytes(10, 0)),
                                  fixture::simple_index(index_of({0, 0, 12, 30})),
                                  fixture::simple_index(index_of({5}))});
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    EXPECT_EQ(asf_read_indexes(ctx), 1) << "no header parsed yet";
    int64_t data_size = 0;
    ASSERT_EQ(asf_parseheader_only(ctx, &data_size), 0);
    EXPECT_EQ(asf_stream(ctx, 0)->index, nullptr) << "the header-only parse reads no index";
    const int64_t here = xmedia_io_seek(mem.io(), 77, SEEK_CUR);
    mem.io()->error = 1;
    EXPECT_EQ(asf_read_indexes(ctx), 0);
    EXPECT_EQ(xmedia_io_seek(mem.io(), 0, SEEK_CUR), here);
    EXPECT_EQ(mem.io()->error, 1) << "the reader's own flag";
    EXPECT_EQ(entries(asf_stream(ctx, 0)), (std::vector<uint32_t>{0, 0, 12, 30}));
    EXPECT_EQ(entries(asf_stream(ctx, 1)), (std::vector<uint32_t>{5}));
    const int reads = mem.reads;
    EXPECT_EQ(asf_read_indexes(ctx), 0) << "again: read before";
    EXPECT_EQ(mem.reads, reads);
    asf_destroy(ctx);

    // After asf_parseheader nothing is read twice either.
    FullParse f(file);
    ASSERT_EQ(f.result, 0);
    const int after_parse = f.mem.reads;
    EXPECT_EQ(asf_read_indexes(f.ctx), 0);
    EXPECT_EQ(f.mem.reads, after_parse);
    EXPECT_EQ(entries(f.stream_number(1)), (std::vector<uint32_t>{5}));

    // A stream that cannot seek, and no context.
    testing_io::MemoryIo unseekable(file);
    unseekable.no_seek = true;
    unseekable.refresh();
    asf_context_t *u = asf_create(unseekable.io(), nullptr);
    EXPECT_EQ(asf_read_indexes(u), 1);
    asf_destroy(u);
    EXPECT_EQ(asf_read_indexes(nullptr), 1);
}

TEST(IndexWalk, FailedHeaderParseIsPassedOn) {
    Bytes file = fixture::header_object({fixture::file_properties(props())});  // no Data Object
    FullParse f(file);
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.printed, "");
    EXPECT_EQ(f.ctx->packets_left, 0);
}

// Index Entries Counts that do not match the object: at most the entries
// that lie inside both the object and the file are stored.
struct CountCase {
    const char *name;
    int64_t declared_count;
    int64_t declared_size;  // -1: the bytes written
    size_t cut;             // bytes cut off the end of the file
    std::vector<uint32_t> stored;
};

class IndexCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(IndexCounts, EntriesAreBoundedByTheObjectAndTheFile) {
    const CountCase c = GetParam();
    fixture::SimpleIndex s = index_of({5, 6, 7, 8});
    s.declared_count = c.declared_count;
    s.declared_size = c.declared_size;
    Bytes file = file_with({fixture::audio_stream(1)}, 100, {fixture::simple_index(s)});
    file.resize(file.size() - c.cut);
    FullParse f(file);
    ASSERT_EQ(f.result, 0);
    asf_stream_t *st = f.stream_number(1);
    ASSERT_NE(st->index, nullptr);
    EXPECT_EQ(entries(st), c.stored);
    EXPECT_EQ(st->index_count, c.stored.size());
}

INSTANTIATE_TEST_SUITE_P(
    Index, IndexCounts,
    ::testing::Values(CountCase{"as_declared", -1, -1, 0, {5, 6, 7, 8}},
                      CountCase{"fewer_declared", 2, -1, 0, {5, 6}},
                      CountCase{"count_all_ones", 0xFFFFFFFF, -1, 0, {5, 6, 7, 8}},
                      CountCase{"object_shorter", 4, 56 + 6 * 3, 0, {5, 6, 7}},
                      CountCase{"object_without_entries", 4, 40, 0, {}},
                      CountCase{"file_cut_short", 0xFFFFFFFF, 1000000, 6, {5, 6, 7}},
                      CountCase{"entry_cut_in_half", 0xFFFFFFFF, 1000000, 9, {5, 6}},
                      CountCase{"zero_entries", 0, -1, 0, {}}),
    [](const ::testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

// Entries beyond what the time line can use are not kept: at most
// ceil(duration / interval) + 1, the duration being the play duration or,
// when the data runs longer (the last packet's send time and duration plus
// the preroll), that. The declared entries are still counted as held.
struct CapCase {
    const char *name;
    uint64_t play_duration;  // 100-ns units
    uint32_t last_send_ms;   // send time of the last data packet
    uint64_t interval;
    size_t written;
    size_t kept;
};

class IndexCap : public ::testing::TestWithParam<CapCase> {};

// A data packet with no payload but its send time, as the cap reads it:
// error correction, Length Type Flags 0, Property Flags 0x5D, send time,
// duration.
Bytes packet_sent_at(uint32_t ms, size_t size) {
    Bytes p(size, 0);
    p[0] = 0x82;
    p[3] = 0x00;
    p[4] = 0x5D;
    for (int i = 0; i < 4; ++i) p[5 + i] = static_cast<uint8_t>(ms >> (8 * i));
    return p;
}

TEST_P(IndexCap, EntriesBeyondTheTimeLineAreNotKept) {
    const CapCase c = GetParam();
    fixture::FileProps fp = props(2);
    fp.play_duration = c.play_duration;
    fixture::SimpleIndex s;
    s.interval = c.interval;
    for (size_t i = 0; i < c.written; ++i) s.packets.push_back(static_cast<uint32_t>(i));
    const Bytes file = fixture::demux_file({fixture::file_properties(fp), fixture::video_stream(1)},
                                           {packet_sent_at(0, 1000), packet_sent_at(c.last_send_ms, 1000)},
                                           {fixture::simple_index(s)});
    FullParse f(file);
    ASSERT_EQ(f.result, 0);
    asf_stream_t *st = f.stream_number(1);
    ASSERT_NE(st->index, nullptr);
    EXPECT_EQ(st->index_count, c.kept);
    for (uint32_t i = 0; i < st->index_count; ++i) EXPECT_EQ(st->index[i], i);
    asf_damage_t d;
    asf_get_damage(f.ctx, &d);
    EXPECT_EQ(d.index_entries_declared, static_cast<int64_t>(c.written));
    EXPECT_EQ(d.index_entries_read, static_cast<int64_t>(c.written));
}

INSTANTIATE_TEST_SUITE_P(
    Index, IndexCap,
    ::testing::Values(
        // 6.146 s with one-second entries: ffmpeg writes 8 (one per second
        // begun, and one more); all are kept.
        CapCase{"ffmpeg_like", 61460000, 0, 10000000, 8, 8},
        CapCase{"whole_seconds", 50000000, 0, 10000000, 6, 6},
        CapCase{"beyond_the_play_duration", 50000000, 0, 10000000, 1000, 6},
        // GStreamer may store its preroll alone as the play duration (2 s)
        // while the data runs 4 s: the index of 5 entries stays whole.
        CapCase{"data_runs_longer", 20000000, 4000, 10000000, 5, 5},
        CapCase{"data_bounds_too", 20000000, 4000, 10000000, 500, 5},
        CapCase{"zero_interval", 50000000, 0, 0, 4, 1},
        CapCase{"no_time_at_all", 0, 0, 10000000, 4, 1}),
    [](const ::testing::TestParamInfo<CapCase> &info) { return std::string(info.param.name); });

TEST(IndexRead, EntryArrayThatCannotBeAllocatedLeavesNoIndex) {
    Bytes data = fixture::simple_index(index_of({1, 2, 3}));
    testing_io::MemoryIo mem(data);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    asf_stream_t *st = fixture::push_stream(ctx, 0, 0);
    ctx->play_duration = 100000000;  // 10 s
    xmedia_io_seek(mem.io(), 24, SEEK_SET);
    asfkit::test_fail_allocation_at(1);
    asf_readindex(ctx);
    asfkit::test_fail_allocation_at(0);
    EXPECT_EQ(st->index, nullptr);
    EXPECT_EQ(st->index_count, 0u);
    EXPECT_EQ(st->index_interval, 0);
    // The stream is still free for the next index.
    xmedia_io_seek(mem.io(), 24, SEEK_SET);
    asf_readindex(ctx);
    EXPECT_EQ(entries(st), (std::vector<uint32_t>{1, 2, 3}));
    asf_destroy(ctx);
}

TEST(IndexRead, StreamsThatAllHaveAnIndexReadNothing) {
    testing_io::MemoryIo mem(fixture::simple_index(index_of({1})));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    asf_stream_t *st = fixture::push_stream(ctx, 0, 0);
    fixture::give_index(st, {99}, 0);
    xmedia_io_seek(mem.io(), 24, SEEK_SET);
    int reads = mem.reads;
    asf_readindex(ctx);
    EXPECT_EQ(mem.reads, reads);
    EXPECT_EQ(entries(st), (std::vector<uint32_t>{99}));
    asf_destroy(ctx);
}

// ---------------------------------------------------------------------------
// asf_set_index

class SetIndex : public ::testing::Test {
protected:
    SetIndex() : ctx(asf_create(mem.io(), nullptr)) {
        audio = fixture::push_stream(ctx, 1, kAudio);
        video = fixture::push_stream(ctx, 2, kVideo);
        fixture::push_stream(ctx, 3, kAudio);  // the head: declared last
    }
    ~SetIndex() override { asf_destroy(ctx); }
    std::string set(const Bytes &block) {
        return corpus_report::capture_output(stderr, [&] {
            asf_set_index(ctx, block.data(), static_cast<int>(block.size()));
        });
    }

    testing_io::MemoryIo mem;
    asf_context_t *ctx;
    asf_stream_t *audio;
    asf_stream_t *video;
};

TEST_F(SetIndex, FirstSimpleIndexOfTheBlockGoesToTheVideoStream) {
    Bytes block = fixture::cat({fixture::object(ASF_Index_Object, Bytes(76, 0)),
                                fixture::simple_index(index_of({3, 4, 5, 6})),
                                fixture::simple_index(index_of({9}))});
    EXPECT_EQ(set(block), "Index Count: 4\n");
    EXPECT_EQ(entries(video), (std::vector<uint32_t>{3, 4, 5, 6}));
    EXPECT_EQ(video->index_interval, 10000000);
    EXPECT_EQ(audio->index, nullptr);
    // The next call fills the next stream without one, the list's head.
    EXPECT_EQ(set(block), "Index Count: 4\n");
    EXPECT_EQ(entries(asf_stream(ctx, 0)), (std::vector<uint32_t>{3, 4, 5, 6}));
}

TEST_F(SetIndex, EntriesBeyondTheBlockAreNotRead) {
    Bytes block = fixture::simple_index(index_of({3, 4, 5, 6}));
    block.resize(block.size() - 8);  // the last entry and a half are missing
    EXPECT_EQ(set(block), "Index Count: 2\n");
    EXPECT_EQ(entries(video), (std::vector<uint32_t>{3, 4}));
}

TEST_F(SetIndex, BlocksWithoutAUsableSimpleIndexChangeNothing) {
    const Bytes index = fixture::simple_index(index_of({3}));
    auto cut = [](Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    struct {
        const char *name;
        Bytes block;
    } cases[] = {
        {"fixed_fields_cut", cut(index, 50)},
        {"object_header_cut", cut(index, 20)},
        {"no_simple_index", fixture::object(ASF_Index_Object, Bytes(10, 0))},
        {"size_below_a_header", fixture::cat({fixture::object(ASF_Padding_Object, {}, 10), index})},
        {"size_beyond_the_block", fixture::cat({fixture::object(ASF_Padding_Object, Bytes(10, 0), 1000), index})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set(c.block), "");
        EXPECT_EQ(video->index, nullptr);
    }
    asf_set_index(ctx, nullptr, 0);
    EXPECT_EQ(video->index, nullptr);
}

TEST_F(SetIndex, EveryStreamIndexedTakesNothing) {
    Bytes block = fixture::simple_index(index_of({3}));
    set(block);
    set(block);
    set(block);
    EXPECT_EQ(set(block), "");
    EXPECT_EQ(entries(video), (std::vector<uint32_t>{3}));
}

// ---------------------------------------------------------------------------
// asf_indexobject_count and asf_printindex

class IndexQueries : public ::testing::Test {
protected:
    IndexQueries() : ctx(asf_create(mem.io(), nullptr)) {
        st = fixture::push_stream(ctx, 0, kVideo);
        ctx->max_packet_size = 1000;
        ctx->data_offset = 5050;
    }
    ~IndexQueries() override { asf_destroy(ctx); }
    void give_index(const std::vector<uint32_t> &packets) { fixture::give_index(st, packets); }

    testing_io::MemoryIo mem;
    asf_context_t *ctx;
    asf_stream_t *st;
};

TEST_F(IndexQueries, NothingBeforeAVideoObjectHasBeenRead) {
    give_index({0, 12});
    EXPECT_EQ(asf_indexobject_count(ctx), 0);
    EXPECT_EQ(print_index(ctx), "");
}

TEST_F(IndexQueries, PrintedOffsetsArePacketsFromTheFirstDataPacket) {
    give_index({0, 12});
    ctx->video_stream = st;
    EXPECT_EQ(asf_indexobject_count(ctx), 2);
    EXPECT_EQ(print_index(ctx), "Index count: 2\n0(msec) - offset (5050)\n1(msec) - offset (17050)\n");
}

TEST_F(IndexQueries, OneEntryCountsAsNoneButIsPrinted) {
    give_index({0});
    ctx->video_stream = st;
    EXPECT_EQ(asf_indexobject_count(ctx), 0);
    EXPECT_EQ(print_index(ctx), "Index count: 1\n0(msec) - offset (5050)\n");
}

TEST_F(IndexQueries, LargestOffsetNeedsAll64Bits) {
    give_index({0xFFFFFFFFu});
    ctx->max_packet_size = 0x10000;
    ctx->video_stream = st;
    EXPECT_EQ(print_index(ctx), "Index count: 1\n0(msec) - offset (281474976650170)\n");
}

TEST_F(IndexQueries, VideoStreamWithoutIndexCountsNone) {
    ctx->video_stream = st;
    EXPECT_EQ(asf_indexobject_count(ctx), 0);
    EXPECT_EQ(print_index(ctx), "");
}

}  // namespace
