// The key seek: asf_seek_key against what a full read of each file says the
// answer is, on the corpus files and on files made for the case.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "asf/seek/key_seek.h"
#include "xmedia/alloc.h"
#include "support/asf_writer.h"
#include "support/corpus_tests.h"
#include "support/memory_io.h"
#include "support/timed_file.h"

using testing_io::MemoryIo;

namespace {

constexpr int kForward = 0;
constexpr int kBackward = 1;

// One media object as a full read delivers it.
struct Object {
    int stream;
    int64_t pts_ms;  // asf_packet_pts: the preroll excluded
    bool key;
};

struct Truth {
    std::vector<Object> objects;
    std::vector<int> streams;  // numbers, in declaration order
    std::vector<int> types;    // asf_stream_type of each
};

Truth read_all(asf_context_t *ctx) {
    Truth t;
    for (int i = asf_stream_count(ctx) - 1; i >= 0; --i) {
        asf_stream_t *st = asf_stream(ctx, i);
        t.streams.push_back(asf_stream_id(st));
        t.types.push_back(asf_stream_type(st));
    }
    for (;;) {
        xmedia_packet_t *pkt = nullptr;
        const int r = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            t.objects.push_back({asf_stream_id(asf_stream_from_packet(pkt)), asf_packet_pts(pkt, ctx),
                                 asf_packet_has_key(pkt) != 0});
            asf_packet_unref(pkt);
        }
        if (r == 1) break;
    }
    return t;
}

// The object asf_seek_key should land on, by the definition; null when none.
const Object *expected_key(const Truth &t, int stream, bool audio, int64_t time_us, int direction) {
    const Object *best = nullptr;
    for (const Object &o : t.objects) {
        if (o.stream != stream || o.pts_ms < 0 || !(audio || o.key)) continue;
        const int64_t us = o.pts_ms * 1000;
        if (direction != kForward) {
            if (us <= time_us && (best == nullptr || o.pts_ms >= best->pts_ms)) best = &o;
        } else if ((time_us <= 0 || us >= time_us) && (best == nullptr || o.pts_ms < best->pts_ms)) {
            best = &o;
        }
    }
    return best;
}

// The first object of `stream` that the reader delivers from where it is.
bool next_of_stream(asf_context_t *ctx, int stream, Object *out) {
    for (int calls = 0; calls < 100000; ++calls) {
        xmedia_packet_t *pkt = nullptr;
        const int r = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            const int n = asf_stream_id(asf_stream_from_packet(pkt));
            *out = {n, asf_packet_pts(pkt, ctx), asf_packet_has_key(pkt) != 0};
            asf_packet_unref(pkt);
            if (n == stream) return true;
        }
        if (r == 1) return false;
    }
    return false;
}

// Every stream, both directions, times from before the first object to
// beyond the last, in steps of a tenth of a second.
void check_every_target(const std::string &what, xmedia_io_t *io) {
    asf_context_t *ctx = asf_create(io, nullptr);
    ASSERT_EQ(asf_parseheader(ctx), 0) << what;
    const Truth truth = read_all(ctx);
    ASSERT_FALSE(truth.objects.empty()) << what;
    int64_t last_ms = 0;
    for (const Object &o : truth.objects) last_ms = o.pts_ms > last_ms ? o.pts_ms : last_ms;
    for (size_t i = 0; i < truth.streams.size(); ++i) {
        const int stream = truth.streams[i];
        const bool audio = truth.types[i] == 1;
        for (int64_t ms = -1000; ms <= last_ms + 1000; ms += 100) {
            for (int direction : {kForward, kBackward}) {
                const std::string at = what + " stream " + std::to_string(stream) + " at " + std::to_string(ms) +
                                       (direction == kForward ? " forward" : " backward");
                const Object *want = expected_key(truth, stream, audio, ms * 1000, direction);
                const int r = asf_seek_key(ctx, ms * 1000, stream, direction);
                if (want == nullptr) {
                    EXPECT_EQ(r, 1) << at;
                    continue;
                }
                ASSERT_EQ(r, 0) << at;
                Object got{};
                ASSERT_TRUE(next_of_stream(ctx, stream, &got)) << at;
                EXPECT_EQ(got.pts_ms, want->pts_ms) << at;
                EXPECT_TRUE(audio || got.key) << at;
            }
        }
    }
    asf_destroy(ctx);
}

void check_every_target(const std::string &what, const testing_io::Bytes &file) {
    MemoryIo mem(file);
    check_every_target(what, mem.io());
}

// Over every byte stream of the library.
class CorpusKeySeek : public ::testing::TestWithParam<testing_io::BackendAndFile> {};

TEST_P(CorpusKeySeek, LandsOnTheKeyObjectOnEitherSideOfEveryTime) {
    const std::string &name = std::get<1>(GetParam());
    testing_io::Stream stream(std::get<0>(GetParam()), testing_io::corpus_path(name));
    ASSERT_NE(stream.io(), nullptr);
    check_every_target(name, stream.io());
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusKeySeek, testing_io::every_backend_and_corpus_file(),
                         testing_io::BackendAndFileName());

// ---------------------------------------------------------------------------
// Files made for the case: 60 s of video at 10 objects per second, a key
// frame every 2.5 s, audio at 5 objects per second without key flags, with
// and without the indexes, and indexes that lie.

fixture::TimedFile sixty_seconds(uint64_t preroll_ms) {
    fixture::TimedFile spec;
    spec.packet_size = 1500;
    spec.preroll_ms = preroll_ms;
    for (uint32_t ms = 0; ms < 60000; ms += 100) {
        const uint32_t t = static_cast<uint32_t>(preroll_ms) + 1000 + ms;  // the data starts late
        spec.objects.push_back({1, t, ms % 2500 == 0 ? 3000u : 700u, ms % 2500 == 0});
        if (ms % 200 == 0) spec.objects.push_back({2, t, 400, false});
    }
    return spec;
}

// An Index Object with one column per stream number given, one block whose
// entries are packet numbers (its offsets count bytes from the first data
// packet, its block positions are 0).
testing_io::Bytes index_object(uint32_t interval_ms, const std::vector<uint16_t> &streams,
                               const std::vector<std::vector<uint32_t>> &rows, uint32_t packet_size,
                               int64_t declared_rows = -1) {
    fixture::Writer body;
    body.u32(interval_ms).u16(static_cast<uint32_t>(streams.size())).u32(1);
    for (uint16_t n : streams) body.u16(n).u16(1);
    body.u32(static_cast<uint32_t>(declared_rows >= 0 ? declared_rows : static_cast<int64_t>(rows.size())));
    for (size_t c = 0; c < streams.size(); ++c) body.u64(0);
    for (const auto &row : rows)
        for (uint32_t packet : row) body.u32(packet * packet_size);
    return fixture::object(ASF_Index_Object, body);
}

// The first packet of each audio object at the start of each second.
std::vector<std::vector<uint32_t>> audio_rows(const fixture::TimedFile &spec, const fixture::TimedLayout &layout) {
    std::vector<std::vector<uint32_t>> rows;
    for (uint32_t second = 0;; ++second) {
        const uint32_t t = second * 1000;
        uint32_t packet = 0;
        bool any = false;
        for (size_t i = 0; i < spec.objects.size(); ++i) {
            if (spec.objects[i].stream != 2) continue;
            if (spec.objects[i].pts_ms - static_cast<uint32_t>(spec.preroll_ms) > t) break;
            packet = layout.first_packet[i];
            any = true;
        }
        rows.push_back({packet});
        if (!any && second > 0) break;
        if (t > 62000) break;
    }
    return rows;
}

// A made file with `table` (or its first `kept` bytes) behind its data, the
// header parsed with the diagnostics off. table_at: where the table begins.
struct WithTable {
    WithTable(const testing_io::Bytes &whole, const testing_io::Bytes &table, size_t kept)
        : table_at(static_cast<int64_t>(whole.size())), mem(joined(whole, table, kept)),
          ctx(asf_create(mem.io(), nullptr)) {
        asf_set_diagnostics(ctx, nullptr, nullptr);
        header = asf_parseheader(ctx);
    }
    WithTable(const testing_io::Bytes &whole, const testing_io::Bytes &table) : WithTable(whole, table, table.size()) {}
    ~WithTable() { asf_destroy(ctx); }
    asf_damage_t damage() {
        asf_damage_t d;
        asf_get_damage(ctx, &d);
        return d;
    }
    static testing_io::Bytes joined(testing_io::Bytes file, const testing_io::Bytes &table, size_t kept) {
        file.insert(file.end(), table.begin(), table.begin() + static_cast<std::ptrdiff_t>(kept));
        return file;
    }
    int64_t table_at;
    MemoryIo mem;
    asf_context_t *ctx;
    int header = -1;
};

// Video shapes beside the plain one: key frames closer together than the
// index interval now and then (a second key 400 ms after some keys), and
// open groups whose leading pictures follow their key frame in the file but
// are presented up to 300 ms before it.
enum class Shape { kPlain, kDenseKeys, kLeadingPictures };

void reshape(fixture::TimedFile &spec, Shape shape) {
    if (shape == Shape::kPlain) return;
    const uint32_t start = static_cast<uint32_t>(spec.preroll_ms) + 1000;
    for (size_t i = 0; i < spec.objects.size(); ++i) {
        fixture::TimedObject &o = spec.objects[i];
        if (o.stream != 1) continue;
        const uint32_t ms = o.pts_ms - start;
        if (shape == Shape::kDenseKeys && ms % 7500 == 400) {
            o.key = true;
            o.size = 3000;
        }
        if (shape == Shape::kLeadingPictures && o.key && ms > 0) {
            // The next three video objects in the file: presented 300, 200
            // and 100 ms before the key, their own times moved back by 300.
            int moved = 0;
            for (size_t j = i + 1; j < spec.objects.size() && moved < 3; ++j) {
                if (spec.objects[j].stream != 1) continue;
                spec.objects[j].pts_ms = o.pts_ms - 300 + 100 * static_cast<uint32_t>(moved);
                ++moved;
            }
        }
    }
}

struct MadeCase {
    const char *name;
    uint64_t preroll_ms;
    bool simple_index;
    enum { kNone, kAudioIndexObject, kLyingIndexObject } index_object;
    uint32_t packet_size = 0;  // 0: the file's usual 1500
    Shape shape = Shape::kPlain;
    uint32_t video_send_offset_ms = 0;
};

class MadeKeySeek : public ::testing::TestWithParam<MadeCase> {};

TEST_P(MadeKeySeek, LandsOnTheKeyObjectOnEitherSideOfEveryTime) {
    const MadeCase c = GetParam();
    const fixture::TimedFile spec = [&] {
        fixture::TimedFile s = sixty_seconds(c.preroll_ms);
        s.with_index = c.simple_index;
        if (c.packet_size != 0) s.packet_size = c.packet_size;
        reshape(s, c.shape);
        s.video_send_offset_ms = c.video_send_offset_ms;
        return s;
    }();
    fixture::TimedLayout layout;
    testing_io::Bytes file = fixture::build_timed_file(spec, &layout);
    if (c.index_object != MadeCase::kNone) {
        std::vector<std::vector<uint32_t>> rows = audio_rows(spec, layout);
        // An index that names the last packet for every time: the walk must
        // find the start too late and begin earlier.
        if (c.index_object == MadeCase::kLyingIndexObject)
            for (auto &row : rows) row[0] = static_cast<uint32_t>(layout.packets - 1);
        const testing_io::Bytes table = index_object(1000, {2}, rows, spec.packet_size);
        file.insert(file.end(), table.begin(), table.end());
    }
    check_every_target(c.name, file);
}

INSTANTIATE_TEST_SUITE_P(
    Made, MadeKeySeek,
    ::testing::Values(MadeCase{"no_index", 0, false, MadeCase::kNone},
                      MadeCase{"no_index_preroll", 3000, false, MadeCase::kNone},
                      MadeCase{"simple_index", 3000, true, MadeCase::kNone},
                      MadeCase{"index_object", 3000, false, MadeCase::kAudioIndexObject},
                      MadeCase{"lying_index_object", 3000, false, MadeCase::kLyingIndexObject},
                      // Packets above 16 KiB: the searches over send times
                      // end between two neighbouring packets.
                      MadeCase{"simple_index_large_packets", 3000, true, MadeCase::kNone, 20000},
                      MadeCase{"no_index_large_packets", 3000, false, MadeCase::kNone, 20000},
                      // Backward through the index, where the entry's key
                      // is not the answer or lies a group away.
                      MadeCase{"simple_index_dense_keys", 3000, true, MadeCase::kNone, 0, Shape::kDenseKeys},
                      MadeCase{"simple_index_leading_pictures", 3000, true, MadeCase::kNone, 0,
                               Shape::kLeadingPictures},
                      MadeCase{"no_index_leading_pictures", 3000, false, MadeCase::kNone, 0,
                               Shape::kLeadingPictures},
                      // Video packets sent 1000 h after their objects' times
                      // (as GStreamer stamps avenc video): their send times
                      // say nothing about where a walk may stop.
                      MadeCase{"video_sent_1000h_late", 3000, false, MadeCase::kNone, 0, Shape::kPlain,
                               3600000000u},
                      MadeCase{"video_sent_1000h_late_indexed", 3000, true, MadeCase::kNone, 0, Shape::kPlain,
                               3600000000u}),
    [](const ::testing::TestParamInfo<MadeCase> &info) { return std::string(info.param.name); });

// What a seek reads, in transfers of a few dozen bytes. Through the video
// stream's Simple Index a backward seek shortly after a key frame reads the
// one packet the next entry names; without an index the search over the
// send times and the walk read more, but a bounded number.
TEST(KeySeekCost, AnIndexNamesThePacket) {
    for (bool indexed : {false, true}) {
        fixture::TimedFile spec = sixty_seconds(3000);
        spec.with_index = indexed;
        MemoryIo mem(fixture::build_timed_file(spec));
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        asf_set_diagnostics(ctx, nullptr, nullptr);
        ASSERT_EQ(asf_parseheader(ctx), 0);
        int most = 0;
        for (int64_t key_ms = 1000; key_ms < 61000; key_ms += 2500) {
            const asfkit::KeySeekOutcome o = asfkit::seek_key(ctx, (key_ms + 100) * 1000, 1, kBackward);
            ASSERT_EQ(o.result, 0) << key_ms;
            EXPECT_EQ(o.pts_ms, key_ms + 3000) << key_ms;
            most = std::max(most, o.transfers);
        }
        EXPECT_LE(most, indexed ? 4 : 120) << (indexed ? "indexed" : "not indexed");
        asf_destroy(ctx);
    }
}

// Forward through the Simple Index, from 0.1 to 2.4 s before a key frame:
// the first entry after the target's that names another packet names the
// key's, and the objects before it tell whether an earlier key lies at or
// after the target, back to the first presented before the target or the
// entry's time. That reads the key's packet and a packet or two before it,
// not the packets from the target (or from the key before it) on.
TEST(KeySeekCost, ForwardReadsTheNextEntrysPacketAndTheObjectsBeforeIt) {
    fixture::TimedFile spec = sixty_seconds(3000);
    spec.with_index = true;
    MemoryIo mem(fixture::build_timed_file(spec));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    ASSERT_EQ(asf_parseheader(ctx), 0);
    int most = 0;
    for (int64_t key_ms = 3500; key_ms < 61000; key_ms += 2500) {
        for (int64_t before_ms : {100, 700, 1300, 2400}) {
            const asfkit::KeySeekOutcome o = asfkit::seek_key(ctx, (key_ms - before_ms) * 1000, 1, kForward);
            ASSERT_EQ(o.result, 0) << key_ms << " - " << before_ms;
            EXPECT_EQ(o.pts_ms, key_ms + 3000) << key_ms << " - " << before_ms;
            most = std::max(most, o.transfers);
        }
    }
    EXPECT_LE(most, 6) << "a walk from the target read up to 40 at 0.1 s";
    asf_destroy(ctx);
}

// Without an index, what the searches over the send times read narrows the
// later ones: the same seeks again cost fewer transfers, on a file whose bit
// rate changes eightfold every 10 s so that a guess from the average is off.
TEST(KeySeekCost, EarlierSearchesNarrowLaterOnes) {
    fixture::TimedFile spec = sixty_seconds(3000);
    for (fixture::TimedObject &o : spec.objects)
        if (o.stream == 1 && (o.pts_ms / 10000) % 2 == 1) o.size *= 8;
    MemoryIo mem(fixture::build_timed_file(spec));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    ASSERT_EQ(asf_parseheader(ctx), 0);
    int pass_transfers[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        for (int64_t ms = 1300; ms < 60000; ms += 3700) {
            const asfkit::KeySeekOutcome o = asfkit::seek_key(ctx, ms * 1000, 2, kBackward);
            ASSERT_EQ(o.result, 0) << ms;
            pass_transfers[pass] += o.transfers;
        }
    }
    EXPECT_LT(pass_transfers[1], pass_transfers[0]);
    asf_destroy(ctx);
}

// The Index Object's entries are bounded by the object and the file, and
// what they declare against what they hold is counted.
TEST(IndexObjectTable, EntriesBeyondTheObjectAreCountedNotRead) {
    fixture::TimedFile spec = sixty_seconds(0);
    fixture::TimedLayout layout;
    const testing_io::Bytes whole = fixture::build_timed_file(spec, &layout);
    const testing_io::Bytes table = index_object(1000, {2}, audio_rows(spec, layout), spec.packet_size, 1000);
    WithTable f(whole, table);
    ASSERT_EQ(f.header, 0);
    const asf_damage_t d = f.damage();
    const int64_t rows = static_cast<int64_t>(audio_rows(spec, layout).size());
    EXPECT_EQ(d.index_entries_declared, 1000);
    EXPECT_EQ(d.index_entries_read, rows);
    EXPECT_EQ(d.first_kind, ASF_DAMAGE_INDEX);
    EXPECT_EQ(d.first_pos, static_cast<int64_t>(whole.size() + table.size()));
    EXPECT_GT(d.first_pos, f.table_at);
    EXPECT_EQ(asf_seek_key(f.ctx, 30000000, 2, kBackward), 0);
}

// An Index Object cut short anywhere is counted at the cut, and declares
// only what it holds of its counts: nothing when the cut lies before a
// block's entry count.
TEST(IndexObjectTable, ACutObjectIsDamagedWhereItEnds) {
    fixture::TimedFile spec = sixty_seconds(0);
    fixture::TimedLayout layout;
    const testing_io::Bytes whole = fixture::build_timed_file(spec, &layout);
    const auto rows = audio_rows(spec, layout);
    const testing_io::Bytes table = index_object(1000, {2}, rows, spec.packet_size);
    // Bytes of the table kept: its header is 24, the fixed fields 10, the
    // specifier 4, the block's count 4 and position 8, then 4 per entry.
    const struct {
        const char *where;
        int64_t kept;
        int64_t declared, read;
        int64_t damage_at;  // from the table's start; -1 none
    } cases[] = {
        {"whole", static_cast<int64_t>(table.size()), static_cast<int64_t>(rows.size()),
         static_cast<int64_t>(rows.size()), -1},
        {"inside the fixed fields", 30, 0, 0, 30},
        {"inside the specifiers", 36, 0, 0, 36},
        {"inside the block's count", 40, 0, 0, 38},
        {"inside the fourth entry", 50 + 3 * 4 + 2, static_cast<int64_t>(rows.size()), 3, 50 + 3 * 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        WithTable f(whole, table, static_cast<size_t>(c.kept));
        ASSERT_EQ(f.header, 0);
        const asf_damage_t d = f.damage();
        EXPECT_EQ(d.index_entries_declared, c.declared);
        EXPECT_EQ(d.index_entries_read, c.read);
        EXPECT_EQ(d.first_kind, c.damage_at < 0 ? ASF_DAMAGE_NONE : ASF_DAMAGE_INDEX);
        EXPECT_EQ(d.first_pos, c.damage_at < 0 ? -1 : f.table_at + c.damage_at);
    }
}

// An Index Object of many one-entry blocks reads as the same table as one
// block, and its rows are gathered in a block that grows by doubling: one
// allocation per block would copy every row kept so far each time.
TEST(IndexObjectTable, ManyBlocksReadAsOneWithoutAnAllocationPerBlock) {
    fixture::TimedFile spec = sixty_seconds(0);
    fixture::TimedLayout layout;
    const testing_io::Bytes whole = fixture::build_timed_file(spec, &layout);
    const auto rows = audio_rows(spec, layout);
    fixture::Writer blocks;
    blocks.u32(1000).u16(1).u32(static_cast<uint32_t>(rows.size()));
    blocks.u16(2).u16(1);
    for (const auto &row : rows) blocks.u32(1).u64(0).u32(row[0] * spec.packet_size);
    struct Read {
        long allocations;
        int64_t landed_ms;
    };
    auto read = [&](const testing_io::Bytes &table) {
        testing_io::Bytes file = whole;
        file.insert(file.end(), table.begin(), table.end());
        MemoryIo mem(file);
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        asf_set_diagnostics(ctx, nullptr, nullptr);
        asfkit::test_fail_allocation_at(0);
        EXPECT_EQ(asf_parseheader(ctx), 0);
        const long allocations = asfkit::test_allocation_count();
        const asfkit::KeySeekOutcome o = asfkit::seek_key(ctx, 30500000, 2, kBackward);
        asf_destroy(ctx);
        return Read{allocations, o.pts_ms};
    };
    const Read one = read(index_object(1000, {2}, rows, spec.packet_size));
    const Read many = read(fixture::object(ASF_Index_Object, blocks));
    EXPECT_EQ(many.landed_ms, one.landed_ms);
    EXPECT_LT(many.allocations - one.allocations, 16) << rows.size() << " blocks";
}

// Nothing to seek in: the context is not touched.
TEST(KeySeekRefusal, NothingToSeekInIsTwo) {
    fixture::TimedFile spec = sixty_seconds(0);
    MemoryIo mem(fixture::build_timed_file(spec));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    EXPECT_EQ(asf_seek_key(ctx, 0, 0, kForward), 2) << "no header parsed";
    asf_set_diagnostics(ctx, nullptr, nullptr);
    ASSERT_EQ(asf_parseheader(ctx), 0);
    const int64_t at = mem.pos();
    EXPECT_EQ(asf_seek_key(ctx, 0, 3, kForward), 2) << "no stream 3";
    EXPECT_EQ(asf_seek_key(ctx, 0, 200, kForward), 2) << "no such number";
    asf_set_streaming(ctx, 1);
    EXPECT_EQ(asf_seek_key(ctx, 0, 1, kForward), 2) << "streaming";
    asf_set_streaming(ctx, 0);
    EXPECT_EQ(mem.pos(), at);
    EXPECT_EQ(ctx->packets_left, ctx->data_packets_count) << "not reset";
    asf_destroy(ctx);
}

// Read failures end the walk with 3 and a reset reader; no failure ever
// gives a wrong landing.
TEST(KeySeekFailure, ReadFailuresGiveThreeOrTheRightObject) {
    fixture::TimedFile spec = sixty_seconds(0);
    const testing_io::Bytes file = fixture::build_timed_file(spec);
    for (long n = 1; n < 40; ++n) {
        MemoryIo mem(file);
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        asf_set_diagnostics(ctx, nullptr, nullptr);
        ASSERT_EQ(asf_parseheader(ctx), 0);
        mem.only_kind = true;
        mem.kind = testing_io::Op::Read;
        mem.fail_call = mem.reads + n;
        const int r = asf_seek_key(ctx, 31000000, 1, kBackward);
        mem.fail_call = 0;
        EXPECT_TRUE(r == 0 || r == 3) << n << ": " << r;
        Object got{};
        if (r == 0 && next_of_stream(ctx, 1, &got)) {
            EXPECT_TRUE(got.key) << n;
            EXPECT_EQ(got.pts_ms, 31000) << n;  // the key of 31 s: 1 s + 12 x 2.5 s
        }
        asf_destroy(ctx);
    }
}

}  // namespace
