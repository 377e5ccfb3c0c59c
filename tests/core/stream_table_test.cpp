// Stream lookup by number: the first record from the head, in constant time
// however many records the header declares, kept right when records are put
// at the head by hand or the list is replaced.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstdint>
#include <vector>

#include "asf/context_state.h"
#include "asf/stream_table.h"
#include "support/asf_writer.h"
#include "support/corpus_report.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "support/packet_writer.h"
#include "support/streams.h"

using fixture::Bytes;

namespace {

constexpr int kAudio = 1;
constexpr int kVideo = 2;

// The rule the table must agree with: a walk from the head.
asf_stream_t *walk_lookup(asf_context_t *ctx, int number, int *pos) {
    int i = 0;
    for (asf_stream_t *st = ctx->streams; st != nullptr; st = st->next, ++i)
        if (asf_stream_id(st) == number) {
            *pos = i;
            return st;
        }
    return nullptr;
}

void expect_table_agrees(asf_context_t *ctx, const char *after) {
    for (int n : {-1, 0, 1, 2, 3, 5, 7, 126, 127, 128, 255, 65535}) {
        int want_pos = -1, got_pos = -1;
        asf_stream_t *want = walk_lookup(ctx, n, &want_pos);
        asf_stream_t *got = asfkit::stream_by_number(ctx, n, &got_pos);
        EXPECT_EQ(got, want) << "number " << n << " after " << after;
        EXPECT_EQ(asf_stream_by_number(ctx, n), want) << "number " << n << " after " << after;
        if (want != nullptr) {
            EXPECT_EQ(got_pos, want_pos) << "number " << n << " after " << after;
        }
    }
}

int64_t visits(asf_context_t *ctx) { return asfkit::context_state(ctx)->streams.visits; }

TEST(StreamTable, FollowsTheListAsItChanges) {
    testing_io::MemoryIo mem;
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    expect_table_agrees(ctx, "creation");
    fixture::push_stream(ctx, 3, kAudio);
    expect_table_agrees(ctx, "one record");
    asf_stream_t *older = fixture::push_stream(ctx, 5, kVideo);
    fixture::push_stream(ctx, 3, kAudio);  // a duplicate at the head shadows the first
    expect_table_agrees(ctx, "a duplicate at the head");
    // Several records at once, two of them with the same number.
    fixture::push_stream(ctx, 7, kAudio);
    fixture::push_stream(ctx, 127, kAudio);
    fixture::push_stream(ctx, 7, kVideo);
    expect_table_agrees(ctx, "three records at once");
    // The head's number written after the lookup (the header walk fills the
    // record it has just put at the head).
    ctx->streams->flags = 2;
    expect_table_agrees(ctx, "the head renumbered");
    // The list cut behind `older`, the cut records released.
    for (asf_stream_t *st = ctx->streams; st != older;) {
        asf_stream_t *next = st->next;
        asfkit::stream_free(st);
        st = next;
    }
    ctx->streams = older;
    ctx->stream_count = 2;
    expect_table_agrees(ctx, "the list cut");
    asf_destroy(ctx);
}

// A header of 20,000 Stream Properties Objects (numbers 1..127 over and
// over, so the head holds the first match of each), some Extended Stream
// Properties, data packets of many payloads and Simple Indexes behind the
// data. Keeping the table may visit each record a bounded number of times,
// whatever the number of payloads and index objects.
TEST(StreamTable, CostDoesNotGrowWithPayloadsOrIndexes) {
    constexpr int kRecords = 20000;
    constexpr int kPackets = 300;
    constexpr int kPayloads = 20;
    constexpr int kIndexes = 200;
    std::vector<Bytes> header = {fixture::file_properties(
        {.data_packets = kPackets, .play_duration = 100000000, .max_packet_size = 1024})};
    for (int i = 0; i < kRecords; ++i) header.push_back(fixture::audio_stream(1 + i % 127));
    std::vector<Bytes> extensions;
    for (int n = 1; n <= 127; n += 9) {
        fixture::ExtStreamProps esp;
        esp.number = n;
        extensions.push_back(fixture::ext_stream_props(esp));
    }
    header.push_back(fixture::header_extension(extensions));
    std::vector<Bytes> packets;
    for (int k = 0; k < kPackets; ++k) {
        fixture::Packet p;
        p.size = 1024;
        for (int j = 0; j < kPayloads; ++j)
            p.payloads.push_back(fixture::payload(1 + (k * kPayloads + j) % 127, static_cast<uint32_t>(k % 256), 0, 10,
                                                  static_cast<uint32_t>(k), Bytes(10, 'm')));
        packets.push_back(fixture::packet(p));
    }
    std::vector<Bytes> trailer;
    for (int i = 0; i < kIndexes; ++i) trailer.push_back(fixture::simple_index({10000000, 1, {0, 1, 2}}));
    testing_io::MemoryIo mem(fixture::demux_file(header, packets, trailer));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    int r = -1;
    corpus_report::capture_stdout([&] { r = asf_parseheader(ctx); });
    ASSERT_EQ(r, 0);
    ASSERT_EQ(asf_stream_count(ctx), kRecords);
    fixture::Demuxed out = fixture::demux_all(ctx);
    EXPECT_EQ(out.objects.size(), static_cast<size_t>(kPackets * kPayloads));
    EXPECT_EQ(out.errors, 0);
    // Every index went to its own record, from the head on.
    int indexed = 0;
    for (asf_stream_t *st = ctx->streams; st != nullptr && st->index != nullptr; st = st->next) ++indexed;
    EXPECT_EQ(indexed, kIndexes);
    // A walk per payload would be about 10^4 visits each, 6 * 10^7 in all.
    EXPECT_LE(visits(ctx), 3 * kRecords);
    expect_table_agrees(ctx, "the demux");
    asf_destroy(ctx);
}

}  // namespace
