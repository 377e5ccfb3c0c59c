// What the packet reader and the assembly count as passed over or lost:
// packets, payloads, objects with their bytes, bytes the file does not hold,
// and where the first and the last damage lay. Clean files count nothing,
// and every object start is either delivered or counted as dropped.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "asf/context_state.h"
#include "asf/damage.h"
#include "support/asf_writer.h"
#include "support/corpus_report.h"
#include "support/corpus_tests.h"
#include "support/memory_io.h"
#include "support/packet_writer.h"
#include "xmedia/alloc.h"

using fixture::Bytes;
using fixture::cat;
using fixture::DemuxContext;
using fixture::Packet;
using fixture::payload;

namespace {

// Feeds hand-built packets and corpus files through the demultiplexer and compares the context's
// damage counters with exact expected values. packet_of and whole build the packets, a
// DemuxContext holds them with the declared stream, demux_all reads to the end, and expect_damage
// then checks the counters against a Want. The table test damages the data in one way per case;
// the others cover a failed allocation, a reset, suspended counting and undamaged files. Expected
// positions are file offsets, so a change of packet size or payload layout moves them.
constexpr int kAudio = 1;
constexpr uint32_t kSize = 256;

Bytes packet_of(std::vector<fixture::Payload> payloads) {
    return fixture::multi_payload_packet(std::move(payloads), kSize);
}

// A complete object in one packet: its 20 bytes start at offset 0 of a declared size of 20, so it
// needs no other packet to be delivered.
Bytes whole(uint32_t number, char fill) { return packet_of({payload(1, number, 0, 20, number, Bytes(20, fill))}); }

asf_damage_t damage_of(asf_context_t *ctx) {
    asf_damage_t d;
    asf_get_damage(ctx, &d);
    return d;
}

// Starts come from the context's internal state and are set against delivered plus dropped:
// overlapping payloads deliver 0 and drop 1, which must equal 1 start.
int64_t objects_started(asf_context_t *ctx) { return asfkit::context_state(ctx)->damage.objects_started; }

// The defaults describe an undamaged run, so a case names only what differs. Designated
// initializers must follow the declaration order, so reordering these fields breaks the cases.
struct Want {
    int64_t packets = 0, payloads = 0, objects = 0, object_bytes = 0, missing = 0;
    int first_kind = ASF_DAMAGE_NONE;
    int64_t first_pos = -1;
    int last_kind = ASF_DAMAGE_NONE;
    int64_t last_pos = -1;
};

void expect_damage(asf_context_t *ctx, const Want &w, const std::string &what) {
    asf_damage_t d = damage_of(ctx);
    EXPECT_EQ(d.packets_skipped, w.packets) << what;
    EXPECT_EQ(d.payloads_skipped, w.payloads) << what;
    EXPECT_EQ(d.objects_dropped, w.objects) << what;
    EXPECT_EQ(d.object_bytes_dropped, w.object_bytes) << what;
    EXPECT_EQ(d.bytes_missing, w.missing) << what;
    EXPECT_EQ(d.first_kind, w.first_kind) << what;
    EXPECT_EQ(d.first_pos, w.first_pos) << what;
    EXPECT_EQ(d.last_kind, w.last_kind) << what;
    EXPECT_EQ(d.last_pos, w.last_pos) << what;
}

// Data packets of kSize bytes from offset 0, stream 1 declared, the Data
// Object's size given so that its end is known.
TEST(DamageCounters, EachKindOfLoss) {
    Packet bad_info;  // replicated data length as a word: rejected
    bad_info.size = kSize;
    bad_info.replicated_type = fixture::kWord;
    bad_info.payloads = {payload(1, 5, 0, 20, 5, Bytes(20, 'x'))};
    Bytes rejected_first_byte = whole(5, 'x');
    rejected_first_byte[0] = 0x00;
    Packet too_long;  // a payload longer than the rest of its packet
    too_long.size = kSize;
    too_long.multiple = 1;
    too_long.payloads = {payload(1, 5, 0, 20, 5, Bytes(20, 'x'))};
    too_long.payloads[0].declared_length = 400;

    // The positions follow from the layout: the first payload's data starts 30 bytes into its
    // packet, and 17 bytes lie between one payload's data and the next. After 10 bytes of data the
    // second payload is thus at 30 + 10 + 17 = 57, after 20 bytes at 67.
    struct Case {
        const char *what;
        std::vector<Bytes> packets;
        // First and last go by the order in which damage is noticed, not by offset. With
        // overlapping payloads the second is refused at 67, while the object begun at 30 is given
        // up only later, so last_pos is smaller than first_pos. Dropped bytes are those received,
        // not those declared: 10 for an object of 30 that got 10.
        Want want;
        size_t delivered;
        int64_t data_packets = -1;  // Data Object size in packets; -1: all
        // A cut at 456 leaves 170 bytes of the payload data that begins at 256 + 30 = 286, and 512
        // - 456 = 56 bytes are missing.
        int64_t cut = -1;           // file cut to this many bytes
    } cases[] = {
        {"clean", {whole(0, 'a'), whole(1, 'b')}, {}, 2},
        {"a rejected first byte",
         {whole(0, 'a'), rejected_first_byte, whole(2, 'c')},
         {.packets = 1, .first_kind = ASF_DAMAGE_PACKET, .first_pos = 256, .last_kind = ASF_DAMAGE_PACKET,
          .last_pos = 256},
         2},
        {"an opaque packet, passed over unread",
         {whole(0, 'a'), fixture::opaque_packet(kSize), whole(2, 'c')},
         {.packets = 1, .first_kind = ASF_DAMAGE_PACKET, .first_pos = 256, .last_kind = ASF_DAMAGE_PACKET,
          .last_pos = 256},
         2},
        {"rejected parsing information",
         {fixture::packet(bad_info), whole(1, 'b')},
         {.packets = 1, .first_kind = ASF_DAMAGE_PACKET, .first_pos = 0, .last_kind = ASF_DAMAGE_PACKET,
          .last_pos = 0},
         1},
        {"a payload beyond its object",
         {packet_of({payload(1, 0, 10, 20, 0, Bytes(20, 'a'))}), whole(1, 'b')},
         {.payloads = 1, .first_kind = ASF_DAMAGE_PAYLOAD, .first_pos = 30, .last_kind = ASF_DAMAGE_PAYLOAD,
          .last_pos = 30},
         1},
        {"a payload of no declared stream",
         {packet_of({payload(9, 0, 0, 20, 0, Bytes(20, 'a'))}), whole(1, 'b')},
         {.payloads = 1, .first_kind = ASF_DAMAGE_PAYLOAD, .first_pos = 30, .last_kind = ASF_DAMAGE_PAYLOAD,
          .last_pos = 30},
         1},
        {"a payload longer than its packet",
         {fixture::packet(too_long), whole(1, 'b')},
         {.payloads = 1, .first_kind = ASF_DAMAGE_PAYLOAD, .first_pos = 30, .last_kind = ASF_DAMAGE_PAYLOAD,
          .last_pos = 30},
         1},
        {"an object that lost its last payload to the next",
         {packet_of({payload(1, 0, 0, 30, 0, Bytes(10, 'a')), payload(1, 1, 0, 10, 1, Bytes(10, 'b'))})},
         {.objects = 1, .object_bytes = 10, .first_kind = ASF_DAMAGE_OBJECT, .first_pos = 30,
          .last_kind = ASF_DAMAGE_OBJECT, .last_pos = 30},
         1},
        {"overlapping payloads",
         {packet_of({payload(1, 0, 0, 30, 0, Bytes(20, 'a')), payload(1, 0, 10, 30, 0, Bytes(20, 'b'))})},
         {.payloads = 1, .objects = 1, .object_bytes = 20, .first_kind = ASF_DAMAGE_PAYLOAD, .first_pos = 67,
          .last_kind = ASF_DAMAGE_OBJECT, .last_pos = 30},
         0},
        {"a continuing payload past its object's block",
         {packet_of({payload(1, 0, 0, 20, 0, Bytes(10, 'a')), payload(1, 0, 10, 40, 0, Bytes(20, 'b'))})},
         {.payloads = 1, .objects = 1, .object_bytes = 10, .first_kind = ASF_DAMAGE_OBJECT, .first_pos = 30,
          .last_kind = ASF_DAMAGE_PAYLOAD, .last_pos = 57},
         0},
        {"a continuation whose object was handed out",
         {packet_of({payload(1, 0, 0, 10, 0, Bytes(10, 'a')), payload(1, 0, 5, 10, 0, Bytes(5, 'b'))})},
         {.payloads = 1, .first_kind = ASF_DAMAGE_PAYLOAD, .first_pos = 57, .last_kind = ASF_DAMAGE_PAYLOAD,
          .last_pos = 57},
         1},
        {"the file cut inside the second packet",
         {whole(0, 'a'), packet_of({payload(1, 1, 0, 200, 1, Bytes(200, 'b'))})},
         // The cut payload's bytes that the file holds count as received
         // (200 declared, the file ends 30 bytes short of its end).
         {.objects = 1, .object_bytes = 170, .missing = 56, .first_kind = ASF_DAMAGE_OBJECT, .first_pos = 286,
          .last_kind = ASF_DAMAGE_TRUNCATED, .last_pos = 456},
         1,
         -1,
         456},
        {"the Data Object declaring a packet more than the file holds",
         {whole(0, 'a'), whole(1, 'b')},
         {.missing = 256, .first_kind = ASF_DAMAGE_TRUNCATED, .first_pos = 512, .last_kind = ASF_DAMAGE_TRUNCATED,
          .last_pos = 512},
         2,
         3},
    };
    for (const Case &c : cases) {
        std::vector<Bytes> packets = c.packets;
        Bytes data;
        for (const Bytes &p : packets) data.insert(data.end(), p.begin(), p.end());
        // The cut comes after joining, and the declared size below still counts whole packets; the
        // difference is what the reader reports as missing.
        if (c.cut >= 0) data.resize(static_cast<size_t>(c.cut));
        DemuxContext d(data, kSize);
        d.add_stream(1, kAudio);
        const int64_t declared = c.data_packets >= 0 ? c.data_packets : static_cast<int64_t>(packets.size());
        // Three declared packets give 50 + 768 = 818 while the file holds two, so 256 bytes are
        // missing from offset 512 on.
        d.ctx->data_size = 50 + declared * kSize;
        fixture::Demuxed out = fixture::demux_all(d.ctx);
        // Damage does not change how reading ends: each case must reach 1. A failure here leaves
        // the test, so later cases do not run.
        ASSERT_EQ(out.result, 1) << c.what;
        EXPECT_EQ(out.objects.size(), c.delivered) << c.what;
        expect_damage(d.ctx, c.want, c.what);
        // Every object start is accounted for.
        EXPECT_EQ(static_cast<int64_t>(out.objects.size()) + damage_of(d.ctx).objects_dropped,
                  objects_started(d.ctx))
            << c.what;
        // A further call at the end counts nothing twice.
        xmedia_packet_t *pkt = nullptr;
        EXPECT_EQ(asf_parse(d.ctx, &pkt), 1) << c.what;
        expect_damage(d.ctx, c.want, std::string(c.what) + ", called again");
    }
}

TEST(DamageCounters, ObjectWhoseBlockCannotBeHadIsDroppedWithItsPayload) {
    DemuxContext d(cat({whole(0, 'a'), whole(1, 'b')}), kSize);
    d.add_stream(1, kAudio);
    // The hook counts from this call, so the context and its stream must be set up before it.
    asfkit::test_fail_allocation_at(2);  // after the packet reader's window, the first object's block
    fixture::Demuxed out = fixture::demux_all(d.ctx);
    asfkit::test_fail_allocation_at(0);
    EXPECT_EQ(out.objects.size(), 1u);
    asf_damage_t dmg = damage_of(d.ctx);
    EXPECT_EQ(dmg.objects_dropped, 1);
    // The object's 20 bytes were never stored, so they show up as one skipped payload and not as
    // dropped object bytes.
    EXPECT_EQ(dmg.object_bytes_dropped, 0);
    EXPECT_EQ(dmg.payloads_skipped, 1);
    EXPECT_EQ(dmg.first_pos, 30);
}

// After asf_reset (every seek ends with one) reading resumes inside objects
// that began before: their rest is expected, and the objects asf_reset
// gave up are the caller's choice, not damage.
TEST(DamageCounters, ResetIsNotDamage) {
    DemuxContext d(cat({packet_of({payload(1, 0, 0, 40, 0, Bytes(20, 'a'))}),
                        packet_of({payload(1, 0, 20, 40, 0, Bytes(20, 'b'))}), whole(1, 'c')}),
                   kSize);
    d.add_stream(1, kAudio);
    xmedia_packet_t *pkt = nullptr;
    ASSERT_EQ(asf_parse(d.ctx, &pkt), 0);  // the first half is under assembly
    ASSERT_EQ(pkt, nullptr);
    asf_reset(d.ctx);
    d.ctx->streams->object_number = 0;  // as asf_reset leaves it
    fixture::Demuxed out = fixture::demux_all(d.ctx);
    // Reading goes on at the second packet, whose payload continues object 0 at offset 20. With
    // its start given up it is passed over uncounted, and only the object in the third packet
    // comes out.
    EXPECT_EQ(out.objects.size(), 1u);
    expect_damage(d.ctx, {}, "read on after asf_reset");
}

TEST(DamageCounters, SuspendedReadingCountsNothing) {
    Bytes bad = whole(0, 'a');
    bad[0] = 0x00;
    DemuxContext d(cat({bad, packet_of({payload(9, 0, 0, 20, 0, Bytes(20, 'a'))})}), kSize);
    d.add_stream(1, kAudio);
    // Three kinds of loss are now set up: a rejected packet, a payload of undeclared stream 9 and
    // a third packet that the file does not hold.
    d.ctx->data_size = 50 + 3 * kSize;
    {
        // The suspension lasts for this block; the counters are read after it ends, so losses
        // merely postponed would show too.
        asfkit::DamageSuspension probe(d.ctx);
        fixture::demux_all(d.ctx);
    }
    expect_damage(d.ctx, {}, "a suspended read");
    EXPECT_EQ(objects_started(d.ctx), 0);
}

class CorpusDamage : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusDamage, CleanFilesCountNothing) {
    testing_io::CorpusFile f(GetParam());
    ASSERT_NE(f.io, nullptr);
    int r = -1;
    // The header parse prints diagnostic lines on standard output by default, hence the capture.
    // The result is asserted outside the lambda because an ASSERT inside would leave only the
    // lambda.
    corpus_report::capture_stdout([&] { r = asf_parseheader(f.ctx); });
    ASSERT_EQ(r, 0);
    fixture::Demuxed out = fixture::demux_all(f.ctx);
    EXPECT_EQ(out.result, 1);
    expect_damage(f.ctx, {}, GetParam());
    EXPECT_EQ(static_cast<int64_t>(out.objects.size()), objects_started(f.ctx));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDamage, ::testing::ValuesIn(testing_io::corpus_media_files()),
                         testing_io::CorpusTestName());

}  // namespace
