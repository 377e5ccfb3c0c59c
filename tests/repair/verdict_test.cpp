// The one verdict of check and repair against the reader, on the corpus and
// mutants of it: what the reader counts as lost, the plan calls damage; a
// repaired file reads without damage beyond the loss the repair named, and
// needs no second repair.
#include <asfkit/asfkit.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/memory_io.h"

namespace {

using testing_io::Bytes;

using testing_io::append_to_bytes;

// The plan's report and, when asked, the repaired bytes.
bool plan_of(const Bytes &in, asf_repair_report_t *report, Bytes *out = nullptr) {
    testing_io::MemoryIo io(in);
    int r = -1;
    asf_repair_t *plan = asf_repair_plan(io.io(), &r);
    if (plan == nullptr) return false;
    asf_repair_get_report(plan, report);
    if (out != nullptr) r = asf_repair_write(plan, append_to_bytes, out, nullptr, nullptr);
    asf_repair_close(plan);
    return r == ASF_REPAIR_OK;
}

// What the reader loses reading the whole data: packets passed over,
// payloads skipped, objects dropped, bytes missing. -1 when the header does
// not parse.
int64_t reader_losses(const Bytes &in) {
    testing_io::MemoryIo io(in);
    asf_context_t *ctx = asf_create(io.io(), nullptr);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    int64_t lost = -1;
    if (asf_parseheader(ctx) == 0) {
        for (int calls = 0; calls < 1000000; ++calls) {
            xmedia_packet_t *pkt = nullptr;
            const int r = asf_parse(ctx, &pkt);
            if (pkt != nullptr) asf_packet_unref(pkt);
            if (r == 1) break;
        }
        asf_damage_t d;
        asf_get_damage(ctx, &d);
        lost = d.packets_skipped + d.payloads_skipped + d.objects_dropped + d.bytes_missing;
    }
    asf_destroy(ctx);
    return lost;
}

// What a full read through asf_parse makes of a file, as `asfkit check`
// reports it: objects delivered, what was lost, and the most file bytes one
// object took (from the start of its first payload's packet to where the
// reader stood once it had it).
struct FullRead {
    bool parsed = false;
    int64_t objects = 0;
    int64_t lost = 0;
    int64_t bad_headers = 0;
    bool stopped_early = false;
    int64_t widest = 0;
    // Objects timed beyond the header's duration, its preroll and 5 s (the
    // tool's rule; none for a live recording or a header without a duration).
    int64_t late = 0;
};

FullRead read_fully(const Bytes &in) {
    testing_io::MemoryIo io(in);
    asf_context_t *ctx = asf_create(io.io(), nullptr);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    FullRead out;
    if (asf_parseheader(ctx) == 0) {
        out.parsed = true;
        const int64_t packet = asf_max_packet_size(ctx), first = asf_dataobject_offset(ctx);
        const int64_t duration = asf_duration(ctx);
        const bool timed = !asf_is_broadcast(ctx) && duration > 0;
        const int64_t limit = duration + asf_preroll(ctx) + 5000;
        for (int calls = 0; calls < 1000000; ++calls) {
            xmedia_packet_t *pkt = nullptr;
            const int r = asf_parse(ctx, &pkt);
            if (pkt != nullptr) {
                ++out.objects;
                if (timed && asf_packet_pts(pkt, ctx) > limit) ++out.late;
                const int64_t pos = asf_packet_pos(pkt);
                if (packet > 0 && pos >= first) {
                    const int64_t span = xmedia_io_seek(io.io(), 0, SEEK_CUR) - (pos - (pos - first) % packet);
                    if (span > out.widest) out.widest = span;
                }
                asf_packet_unref(pkt);
            }
            if (r == 2) ++out.bad_headers;
            if (r == 1) break;
        }
        asf_damage_t d;
        asf_get_damage(ctx, &d);
        out.lost = d.packets_skipped + d.payloads_skipped + d.objects_dropped + d.bytes_missing;
        out.stopped_early = asf_data_stopped_early(ctx) != 0;
    }
    asf_destroy(ctx);
    return out;
}

// Mutants of one file, the same on every run: bytes changed in the data,
// a run zeroed, the file cut.
std::vector<Bytes> mutants(const Bytes &file, uint32_t seed, int count) {
    std::vector<Bytes> out;
    uint32_t x = seed;
    auto next = [&x](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return n == 0 ? 0 : (x >> 8) % n;
    };
    const uint32_t from = static_cast<uint32_t>(file.size() / 8);
    const uint32_t span = static_cast<uint32_t>(file.size()) - from;
    for (int i = 0; i < count; ++i) {
        Bytes m = file;
        switch (i % 3) {
        case 0:
            for (uint32_t k = 0, n = 1 + next(3); k < n; ++k) m[from + next(span)] = static_cast<uint8_t>(next(256));
            break;
        case 1: {
            const uint32_t at = from + next(span);
            for (uint32_t k = at; k < m.size() && k < at + 1 + next(600); ++k) m[k] = 0;
            break;
        }
        default: m.resize(from + next(span)); break;
        }
        out.push_back(m);
    }
    return out;
}

TEST(Verdict, ReaderLossIsDamageAndRepairEndsAtTheNamedLoss) {
    const char *names[] = {"ff_mp43_pcm8k_meta_p512.asf", "ff_mpeg4_mp3_p8192.asf", "ff_pipe_broadcast.asf",
                           "ff_wmav2_stereo44k.wma",      "ff_wmv1_video_p1024.wmv", "ff_wmv2_wmav2.asf",
                           "gst_mp3_meta.wma",            "gst_remux_wmv2_wmav2.asf"};
    uint32_t seed = 1;
    for (const char *name : names) {
        const Bytes file = testing_io::read_file(testing_io::corpus_path(name));
        // The corpus itself: whole, so nothing that is damage.
        asf_repair_report_t whole;
        ASSERT_TRUE(plan_of(file, &whole)) << name;
        EXPECT_LT(asf_repair_verdict(&whole), ASF_VERDICT_DAMAGED) << name;
        for (const Bytes &m : mutants(file, seed++, 60)) {
            SCOPED_TRACE(std::string(name) + ", mutant of " + std::to_string(m.size()) + " bytes");
            const int64_t lost = reader_losses(m);
            asf_repair_report_t before;
            Bytes repaired;
            if (lost < 0 || !plan_of(m, &before, &repaired)) continue;  // no header to repair
            const int verdict = asf_repair_verdict(&before);
            if (lost > 0) {
                EXPECT_GE(verdict, ASF_VERDICT_DAMAGED) << "the reader lost " << lost;
            }
            // Nothing to mend: nothing written but the file itself.
            if (before.mended == 0) {
                EXPECT_EQ(repaired, m);
            }
            asf_repair_report_t after;
            ASSERT_TRUE(plan_of(repaired, &after));
            EXPECT_EQ(after.mended, 0u) << "a second repair mends " << after.mended;
            // After a repair only the loss it named may remain (the
            // fragments it keeps), and the reader loses nothing else.
            const int again = asf_repair_verdict(&after);
            if (verdict == ASF_VERDICT_LOSS) {
                EXPECT_TRUE(again == ASF_VERDICT_OK || again == ASF_VERDICT_LOSS) << again;
            } else {
                EXPECT_EQ(again, ASF_VERDICT_OK) << after.damage << " " << after.incomplete;
            }
            if (again != ASF_VERDICT_LOSS) {
                EXPECT_EQ(reader_losses(repaired), 0);
            }
        }
    }
}

}  // namespace

// `asfkit check` takes a file the verdict calls whole (ok or incomplete)
// from the plan's walk alone: the reader must then lose nothing, deliver the
// objects the plan counts, need no more bytes for one object than the plan
// says (the reach of check's index walk), and time no object beyond the
// header's duration (the plan's rule for that is the tool's).
TEST(Verdict, WholeByTheVerdictIsWholeForTheReader) {
    const char *names[] = {"ff_mp43_pcm8k_meta_p512.asf", "ff_mpeg4_mp3_p8192.asf", "ff_pipe_broadcast.asf",
                           "ff_wmav2_stereo44k.wma",      "ff_wmv1_video_p1024.wmv", "ff_wmv2_wmav2.asf",
                           "gst_mp3_meta.wma",            "gst_remux_wmv2_wmav2.asf"};
    uint32_t seed = 101;
    int whole = 0;
    for (const char *name : names) {
        const Bytes file = testing_io::read_file(testing_io::corpus_path(name));
        std::vector<Bytes> files = mutants(file, seed++, 60);
        files.push_back(file);
        for (const Bytes &m : files) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(m.size()) + " bytes");
            asf_repair_report_t r;
            if (!plan_of(m, &r) || asf_repair_verdict(&r) >= ASF_VERDICT_DAMAGED) continue;
            const FullRead read = read_fully(m);
            if (!read.parsed) continue;
            ++whole;
            EXPECT_EQ(read.lost, 0);
            EXPECT_EQ(read.bad_headers, 0);
            EXPECT_FALSE(read.stopped_early);
            EXPECT_EQ(read.objects, r.objects_kept);
            EXPECT_EQ(read.widest, r.widest_object_bytes);
            EXPECT_EQ(read.late, 0);
        }
    }
    // The corpus files themselves at least.
    EXPECT_GE(whole, 8);
}
