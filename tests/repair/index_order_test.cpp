// Repair and the one verdict on the Index Object and on time order: an Index
// Object whose entries name no packet of the repaired data is rewritten with
// entries taken from the data; packets whose objects run backwards in their
// stream are reported, and behind the Data Object's stated end not taken as
// data.
#include <asfkit/asfkit.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "asf/repair/index_object_builder.h"
#include "support/asf_writer.h"
#include "support/memory_io.h"
#include "support/timed_file.h"

namespace {

using testing_io::Bytes;

constexpr uint32_t kPacket = 1024;
constexpr uint32_t kPreroll = 500;
constexpr int64_t kFilePropertiesAt = 30;  // the timed files' first header object

// The plan's report and the repaired bytes; false when no plan was made.
bool repair_of(const Bytes &in, asf_repair_report_t *report, Bytes *out) {
    testing_io::MemoryIo io(in);
    int r = -1;
    asf_repair_t *plan = asf_repair_plan(io.io(), &r);
    if (plan == nullptr) return false;
    asf_repair_get_report(plan, report);
    r = asf_repair_write(plan, testing_io::append_to_bytes, out, nullptr, nullptr);
    asf_repair_close(plan);
    return r == ASF_REPAIR_OK;
}

// 8 s of video (stream 1: an object every 200 ms, a key object every
// second) and audio (stream 2: every 100 ms), with its Simple Index.
fixture::TimedFile spec() {
    fixture::TimedFile s;
    s.packet_size = kPacket;
    s.preroll_ms = kPreroll;
    s.with_index = true;
    for (uint32_t ms = 0; ms < 8000; ms += 100) {
        if (ms % 200 == 0) s.objects.push_back({1, kPreroll + ms, ms % 1000 == 0 ? 1800u : 500u, ms % 1000 == 0});
        s.objects.push_back({2, kPreroll + ms, 200, false});
    }
    return s;
}

// One media object as the reader delivers it, its packet counted from the
// first data packet.
struct Delivered {
    int stream;
    int64_t stored_ms;  // the preroll included
    bool key;
    int64_t packet;
};

struct Reading {
    std::vector<Delivered> objects;
    // The Index Object: its streams and, per stream, each entry's packet (-1 none).
    std::vector<int> columns;
    std::vector<std::vector<int64_t>> entries;
};

Reading read_file(const Bytes &file) {
    testing_io::MemoryIo io(file);
    asf_context_t *ctx = asf_create(io.io(), nullptr);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    Reading out;
    EXPECT_EQ(asf_parseheader(ctx), 0);
    for (int c = 0; c < asf_index_object_stream_count(ctx); ++c) {
        out.columns.push_back(asf_index_object_stream(ctx, c));
        std::vector<int64_t> column;
        for (int64_t e = 0; e < asf_index_object_entry_count(ctx); ++e) column.push_back(asf_index_object_packet(ctx, c, e));
        out.entries.push_back(column);
    }
    const int64_t data = asf_dataobject_offset(ctx);  // the first data packet
    for (int calls = 0; calls < 100000; ++calls) {
        xmedia_packet_t *pkt = nullptr;
        const int r = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            out.objects.push_back({asf_stream_id(asf_stream_from_packet(pkt)), asf_packet_pts(pkt, ctx) + kPreroll,
                                   asf_packet_has_key(pkt) != 0, (asf_packet_pos(pkt) - data) / kPacket});
            asf_packet_unref(pkt);
        }
        if (r == 1) break;
    }
    asf_destroy(ctx);
    return out;
}

// The entries a rewritten Index Object must hold for a stream: entry i the
// packet of the last object presented at or before i seconds (stored
// times), the first object's before that; a video stream's key objects
// only; up to the first entry at or after the latest object.
std::vector<int64_t> expected_entries(const Reading &r, int stream) {
    int64_t latest = 0;
    for (const Delivered &o : r.objects) latest = std::max(latest, o.stored_ms);
    std::vector<const Delivered *> starts;
    for (const Delivered &o : r.objects)
        if (o.stream == stream && (o.key || stream != 1)) starts.push_back(&o);
    std::vector<int64_t> out;
    for (int64_t i = 0; i <= (latest + 999) / 1000; ++i) {
        const Delivered *pick = nullptr;
        for (const Delivered *o : starts)
            if (o->stored_ms <= i * 1000 && (pick == nullptr || o->stored_ms >= pick->stored_ms)) pick = o;
        if (pick == nullptr && !starts.empty()) pick = starts.front();
        out.push_back(pick != nullptr ? pick->packet : -1);
    }
    return out;
}

// An Index Object of streams 1 and 2 (in that column order), one block
// whose offsets are the rows' packets; a row value of UINT32_MAX names none.
Bytes index_object(const std::vector<std::vector<uint32_t>> &rows, uint32_t declared_blocks = 1) {
    fixture::Writer body;
    body.u32(1000).u16(2).u32(declared_blocks).u16(1).u16(3).u16(2).u16(1);
    body.u32(static_cast<uint32_t>(rows.size())).u64(0).u64(0);
    for (const auto &row : rows)
        for (uint32_t packet : row) body.u32(packet == UINT32_MAX ? packet : packet * kPacket);
    return fixture::object(ASF_Index_Object, body);
}

void put64(Bytes &b, int64_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * i));
}

struct Made {
    Bytes file;
    int64_t data_start;   // the first data packet
    int64_t data_end;     // the Data Object's end
    int64_t packets;
};

// The file with a right Index Object behind its Simple Index.
Made whole_file() {
    fixture::TimedLayout layout;
    const Bytes timed = fixture::build_timed_file(spec(), &layout);
    Made m;
    m.data_start = layout.data_offset;
    m.packets = static_cast<int64_t>(layout.packets);
    m.data_end = m.data_start + m.packets * kPacket;
    const Reading r = read_file(timed);
    const std::vector<int64_t> video = expected_entries(r, 1), audio = expected_entries(r, 2);
    std::vector<std::vector<uint32_t>> rows;
    for (size_t i = 0; i < video.size(); ++i)
        rows.push_back({static_cast<uint32_t>(video[i]), static_cast<uint32_t>(audio[i])});
    m.file = timed;
    const Bytes table = index_object(rows);
    m.file.insert(m.file.end(), table.begin(), table.end());
    // The File Properties (the header's first child) state the new length.
    put64(m.file, kFilePropertiesAt + 40, m.file.size());
    return m;
}

Bytes packet_at(const Made &m, int64_t n) {
    const auto at = m.file.begin() + m.data_start + n * kPacket;
    return Bytes(at, at + kPacket);
}

// Packets inserted at pos, the Data Object's size and both packet counts
// raised to hold them when `counted`.
Bytes with_packets(const Made &m, int64_t pos, const std::vector<int64_t> &copies, bool counted) {
    Bytes out(m.file.begin(), m.file.begin() + pos);
    for (int64_t n : copies) {
        const Bytes p = packet_at(m, n);
        out.insert(out.end(), p.begin(), p.end());
    }
    out.insert(out.end(), m.file.begin() + pos, m.file.end());
    if (counted) {
        const int64_t packets = m.packets + static_cast<int64_t>(copies.size());
        const int64_t data_object = m.data_start - ASF_DATA_OBJECT_HEADER_SIZE;
        put64(out, data_object + 16, static_cast<uint64_t>(ASF_DATA_OBJECT_HEADER_SIZE + packets * kPacket));
        put64(out, data_object + 40, static_cast<uint64_t>(packets));
        put64(out, kFilePropertiesAt + 56, static_cast<uint64_t>(packets));
    }
    return out;
}

// The Index Object's first entry offset (row 0, stream 1) in a whole file.
int64_t index_entries_at(const Made &m) {
    // Behind the data: the Simple Index, then the Index Object (its fixed
    // fields, two specifiers, the block's count and positions).
    int64_t at = m.data_end;
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size |= static_cast<uint64_t>(m.file[static_cast<size_t>(at + 16 + i)]) << (8 * i);
    at += static_cast<int64_t>(size);
    return at + 24 + 10 + 8 + 4 + 16;
}

void put32(Bytes &b, int64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(IndexObjectRepair, EntriesThatNameNoPacketOfTheDataAreRecomputed) {
    const Made whole = whole_file();
    const int64_t entries = index_entries_at(whole);
    ASSERT_EQ(read_file(whole.file).columns, (std::vector<int>{1, 2}));
    struct Case {
        const char *name;
        std::function<Bytes()> make;
        bool removes_packets;
    };
    const Case cases[] = {
        {"an entry 100 MB beyond the file",
         [&] {
             Bytes b = whole.file;
             put32(b, entries + 3 * 8, 100u << 20);
             return b;
         },
         false},
        {"an entry at the packet behind the last",
         [&] {
             Bytes b = whole.file;
             put32(b, entries + 5 * 8 + 4, static_cast<uint32_t>(whole.packets * kPacket));
             return b;
         },
         false},
        {"a block it does not hold",
         [&] {
             Bytes b = whole.file;
             put32(b, entries - 32, 2);  // Index Blocks Count
             return b;
         },
         false},
        // The entries were right for the packets as they were numbered.
        {"a rejected packet removed in front of the entries",
         [&] {
             Bytes b = whole.file;
             b[static_cast<size_t>(whole.data_start + 2 * kPacket)] = 0x93;
             return b;
         },
         true},
        {"junk inserted between the packets (and counted by the Data Object)",
         [&] {
             Bytes b = whole.file;
             b.insert(b.begin() + whole.data_start + 4 * kPacket, 300, 0x5A);
             const int64_t size_at = whole.data_start - ASF_DATA_OBJECT_HEADER_SIZE + 16;
             put64(b, size_at, static_cast<uint64_t>(whole.data_end - whole.data_start + ASF_DATA_OBJECT_HEADER_SIZE + 300));
             return b;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes damaged = c.make();
        asf_repair_report_t report;
        Bytes repaired;
        ASSERT_TRUE(repair_of(damaged, &report, &repaired));
        EXPECT_NE(report.damage & ASF_REPAIR_INDEX_OBJECT, 0u);
        EXPECT_NE(report.mended & ASF_REPAIR_INDEX_OBJECT, 0u);
        EXPECT_EQ(report.index_objects_written, 1);
        EXPECT_EQ(report.packets_kept, whole.packets - (c.removes_packets && damaged.size() == whole.file.size() ? 1 : 0));
        const Reading r = read_file(repaired);
        ASSERT_EQ(r.columns, (std::vector<int>{1, 2}));
        EXPECT_EQ(r.entries[0], expected_entries(r, 1));
        EXPECT_EQ(r.entries[1], expected_entries(r, 2));
        EXPECT_EQ(report.index_object_entries_written, static_cast<int64_t>(2 * r.entries[0].size()));
        // Whole now: nothing more to mend, at most the loss named (objects
        // of a removed packet).
        asf_repair_report_t again;
        Bytes same;
        ASSERT_TRUE(repair_of(repaired, &again, &same));
        EXPECT_EQ(again.found & ASF_REPAIR_INDEX_OBJECT, 0u);
        EXPECT_EQ(again.mended, 0u);
        EXPECT_NE(asf_repair_verdict(&again), ASF_VERDICT_DAMAGED);
        EXPECT_EQ(asf_repair_verdict(&again), asf_repair_verdict(&report) == ASF_VERDICT_LOSS ? ASF_VERDICT_LOSS
                                                                                                : ASF_VERDICT_OK);
    }
    // The whole file: its own entries fit, nothing written.
    asf_repair_report_t report;
    Bytes out;
    ASSERT_TRUE(repair_of(whole.file, &report, &out));
    EXPECT_EQ(report.found & ASF_REPAIR_INDEX_OBJECT, 0u);
    EXPECT_EQ(out, whole.file);
}

// Entries 4 GiB or more past a block's positions go into a new block (the
// offsets are 32-bit): a data walk of a file of many GiB, as the builder
// sees it, read back through the library's reader.
TEST(IndexObjectRepair, EntriesBeyondFourGigabytesStartNewBlocks) {
    const Made whole = whole_file();
    const Bytes own = index_object({{0, 0}});
    asfkit::RepairStreams streams;
    asfkit::IndexObjectEntries entries;
    ASSERT_TRUE(entries.start(own.data(), static_cast<int64_t>(own.size()), streams, 100));
    constexpr int64_t kStep = 1500000;  // packets of 1 KiB: about 1.4 GiB a second
    for (int64_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(entries.object(1, i * 1000, true, i * kStep));
        ASSERT_TRUE(entries.object(2, i * 1000, false, i * kStep + 1));
    }
    asfkit::ByteBuf out;
    ASSERT_EQ(entries.write(kPacket, 7000, out), 16);
    uint32_t blocks = 0;
    std::memcpy(&blocks, out.data() + 24 + 6, 4);
    EXPECT_GE(blocks, 3u);
    Bytes file(whole.file.begin(), whole.file.begin() + whole.data_end);
    file.insert(file.end(), out.data(), out.data() + out.size());
    const Reading r = read_file(file);
    ASSERT_EQ(r.columns, (std::vector<int>{1, 2}));
    for (int64_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r.entries[0][static_cast<size_t>(i)], i * kStep) << i;
        EXPECT_EQ(r.entries[1][static_cast<size_t>(i)], i * kStep + 1) << i;
    }
}

// The reader takes the first Index Object only: a later one that names no
// packet of the data is dropped, not rebuilt.
TEST(IndexObjectRepair, ASecondIndexObjectThatDoesNotFitIsDropped) {
    const Made whole = whole_file();
    Bytes wrong = index_object({{UINT32_MAX, 1000000}});
    Bytes file = whole.file;
    file.insert(file.end(), wrong.begin(), wrong.end());
    asf_repair_report_t report;
    Bytes repaired;
    ASSERT_TRUE(repair_of(file, &report, &repaired));
    EXPECT_NE(report.damage & ASF_REPAIR_INDEX_OBJECT, 0u);
    EXPECT_EQ(report.index_objects_written, 0);
    EXPECT_EQ(repaired.size(), whole.file.size());  // the file's own, which the reader takes, stays
}

// Time running backwards: copies of earlier packets behind the data, inside
// it, and what a reorder of B-frames looks like.
TEST(TimeOrder, PacketsThatRunBackwards) {
    const Made whole = whole_file();
    // The Simple Index behind the data, then the Index Object.
    const int64_t end_of_file = static_cast<int64_t>(whole.file.size());
    struct Case {
        const char *name;
        Bytes file;
        uint32_t damage;          // the backward finding among it, or 0
        int64_t not_adopted;      // packet slots behind the stated end not taken
        int64_t backward;
        bool restores_original;   // the repair gives back the whole file
    };
    const Case cases[] = {
        {"copies in front of the index", with_packets(whole, whole.data_end, {3, 4}, false), ASF_REPAIR_JUNK, 2, 0, true},
        {"a copy of the last packet in front of the index", with_packets(whole, whole.data_end, {whole.packets - 1}, false),
         ASF_REPAIR_JUNK, 1, 0, true},
        // Nothing behind them: kept as bytes behind the last object (a note).
        {"copies at the end of the file", with_packets(whole, end_of_file, {3, 4}, false), 0, 0, 0, false},
        // Counted by the header: data, whose time runs backwards (a loss, kept).
        {"copies counted as data", with_packets(whole, whole.data_end, {3, 4}, true), ASF_REPAIR_BACKWARD, 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        asf_repair_report_t report;
        Bytes repaired;
        ASSERT_TRUE(repair_of(c.file, &report, &repaired));
        EXPECT_EQ(report.damage & (ASF_REPAIR_JUNK | ASF_REPAIR_BACKWARD), c.damage);
        EXPECT_EQ(report.packets_not_adopted, c.not_adopted);
        EXPECT_GE(report.backward_packets, c.backward);
        EXPECT_EQ(report.backward_packets > 0, c.backward > 0);
        EXPECT_EQ(report.packets_kept, whole.packets + (c.damage == ASF_REPAIR_BACKWARD ? 2 : 0));
        if (c.restores_original) {
            EXPECT_EQ(repaired, whole.file);
        }
        if (c.damage == 0) {
            EXPECT_EQ(repaired, c.file);
        }
        EXPECT_EQ(asf_repair_verdict(&report), c.damage == ASF_REPAIR_BACKWARD ? ASF_VERDICT_LOSS
                                                  : c.damage != 0               ? ASF_VERDICT_DAMAGED
                                                                                : ASF_VERDICT_OK);
        asf_repair_report_t again;
        Bytes same;
        ASSERT_TRUE(repair_of(repaired, &again, &same));
        EXPECT_EQ(again.mended, 0u);
        EXPECT_EQ(again.backward_packets, report.backward_packets);
    }
}

// A packet of whole objects only, copied behind the data: its objects repeat
// the last ones of their stream (same numbers, same times), within any
// slack of time; the copy is not taken as data, and kept as bytes behind
// the last object.
TEST(TimeOrder, ACopyOfTheLastPacketOfWholeObjects) {
    fixture::TimedFile s;
    s.packet_size = kPacket;
    s.preroll_ms = kPreroll;
    // 1024-byte packets hold one 993-byte object each (14 bytes of packet
    // header, 17 of payload header).
    for (uint32_t ms = 0; ms < 3000; ms += 100) s.objects.push_back({2, kPreroll + ms, 993, false});
    fixture::TimedLayout layout;
    Bytes file = fixture::build_timed_file(s, &layout);
    ASSERT_EQ(layout.packets, s.objects.size());
    const Bytes copy(file.end() - kPacket, file.end());
    file.insert(file.end(), copy.begin(), copy.end());
    asf_repair_report_t report;
    Bytes repaired;
    ASSERT_TRUE(repair_of(file, &report, &repaired));
    EXPECT_EQ(report.packets_not_adopted, 1);
    EXPECT_EQ(report.packets_kept, static_cast<int64_t>(layout.packets));
    EXPECT_EQ(report.trailing_bytes, kPacket);
    EXPECT_EQ(asf_repair_verdict(&report), ASF_VERDICT_OK);
    EXPECT_EQ(repaired, file);
}

// What is not time running backwards: B-frames presented before the picture
// stored ahead of them, a time within the slack after its packet's send
// time, and a stream timed far behind the others as a whole.
TEST(TimeOrder, ReorderedAndOffsetStreamsRunForward) {
    struct Case {
        const char *name;
        std::function<void(fixture::TimedFile &)> shape;
    };
    // An object that is not the first of its packet (whose Send Time the
    // muxer took from the first).
    fixture::TimedLayout layout;
    fixture::build_timed_file(spec(), &layout);
    size_t inside = 20;
    while (layout.first_packet[inside] != layout.first_packet[inside - 1]) ++inside;
    const Case cases[] = {
        {"B-frames",
         [](fixture::TimedFile &s) {
             // Stored I P B B P B B ...: each B presented before the P ahead of it.
             int k = 0;
             for (fixture::TimedObject &o : s.objects) {
                 if (o.stream != 1 || o.key) continue;
                 o.pts_ms += (k % 3 == 0) ? 400 : -200;
                 ++k;
             }
         }},
        {"a late time within the slack", [inside](fixture::TimedFile &s) { s.objects[inside].pts_ms += 4000; }},
        {"packets sent far ahead of their objects", [](fixture::TimedFile &s) { s.video_send_offset_ms = 3600000; }},
        {"a stream timed 1000 h behind the other",
         [](fixture::TimedFile &s) {
             s.video_send_offset_ms = 3600000;
             for (fixture::TimedObject &o : s.objects)
                 if (o.stream == 1) o.pts_ms += 3600000;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TimedFile s = spec();
        c.shape(s);
        asf_repair_report_t report;
        Bytes repaired;
        ASSERT_TRUE(repair_of(fixture::build_timed_file(s), &report, &repaired));
        EXPECT_EQ(report.found & ASF_REPAIR_BACKWARD, 0u);
        EXPECT_EQ(report.backward_packets, 0);
    }
}

}  // namespace
