// The repair of an arbitrary file, in memory: the plan, the mended bytes to
// a buffer, and the result read back. It must parse, deliver at least as
// many complete objects as the input did, state the counts the repair
// reports, and need nothing more on a second plan. The one verdict holds:
// what the reader loses is damage, and after the repair the reader loses
// nothing beyond the loss the repair named. The walk's block search over
// damage plans what its plain scan plans.
#include <asfkit/asf_repair.h>

#include <cstdint>
#include <cstring>

#include "asf/repair/repair_plan.h"
#include "fuzz_support.h"

namespace {

int append(void *user, const void *data, size_t size) {
    auto *out = static_cast<fuzz::Bytes *>(user);
    const auto *p = static_cast<const uint8_t *>(data);
    out->insert(out->end(), p, p + size);
    return 0;
}

// Complete objects the packet reader delivers, within a bound of calls.
// After a payload it passes over (a header that does not fit, a payload
// longer than its packet) the reader goes on reading at that payload's data
// as if a header stood there, assembling objects out of media bytes and
// possibly running into the next packet: what it delivers from there to the
// next packet start is not counted, since the repair keeps a packet's
// payloads only up to the first that does not fit.
int64_t objects_read(const fuzz::Bytes &file, bool *parsed, int64_t *lost = nullptr) {
    fuzz::MemoryIo io(file);
    asf_context_t *ctx = asf_create(io.io(), nullptr);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    int64_t objects = 0;
    *parsed = asf_parseheader(ctx) == 0;
    bool tainted = false;
    asf_damage_t damage;
    asf_get_damage(ctx, &damage);
    int64_t skipped = damage.payloads_skipped;
    for (int calls = 0; *parsed && calls < 200000; ++calls) {
        if (ctx->payloads_left == 0) tainted = false;
        xmedia_packet_t *pkt = nullptr;
        int r = asf_parse(ctx, &pkt);
        asf_get_damage(ctx, &damage);
        if (r == 2 || damage.payloads_skipped != skipped) tainted = true;
        skipped = damage.payloads_skipped;
        if (pkt != nullptr) {
            if (!tainted) ++objects;
            asf_packet_unref(pkt);
        }
        if (r == 1) break;
    }
    asf_get_damage(ctx, &damage);
    if (lost != nullptr)
        *lost = damage.packets_skipped + damage.payloads_skipped + damage.objects_dropped + damage.bytes_missing;
    asf_destroy(ctx);
    return objects;
}

// The data walk's block search over damage plans what its plain scan (every
// position in turn) plans: the same report and the same pieces.
void same_plan_as_the_plain_scan(const fuzz::Bytes &input) {
    fuzz::MemoryIo a(input), b(input);
    asfkit::RepairPlan fast, plain;
    // The reports are compared whole: their padding too.
    std::memset(&fast.report, 0, sizeof fast.report);
    std::memset(&plain.report, 0, sizeof plain.report);
    const int rf = asfkit::plan_repair(a.io(), fast, true, false);
    const int rp = asfkit::plan_repair(b.io(), plain, true, true);
    fuzz::check(rf == rp, "the block search and the plain scan plan differently (result)");
    if (rf != ASF_REPAIR_OK) return;
    bool same = std::memcmp(&fast.report, &plain.report, sizeof fast.report) == 0 &&
                fast.pieces.size() == plain.pieces.size() && fast.fresh.size() == plain.fresh.size() &&
                std::memcmp(fast.fresh.data(), plain.fresh.data(), fast.fresh.size()) == 0;
    for (size_t i = 0; same && i < fast.pieces.size(); ++i) {
        const asfkit::RepairPiece &x = fast.pieces[i], &y = plain.pieces[i];
        same = x.fresh == y.fresh && x.from == y.from && x.length == y.length;
    }
    fuzz::check(same, "the block search and the plain scan plan differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin_input();
    fuzz::Bytes input(data, data + size);
    same_plan_as_the_plain_scan(input);
    fuzz::MemoryIo io(input);
    int r = -1;
    asf_repair_t *plan = asf_repair_plan(io.io(), &r);
    if (plan == nullptr) {
        fuzz::check(r >= ASF_REPAIR_NOT_ASF && r <= ASF_REPAIR_IO_FAILED, "asf_repair_plan result out of range");
        return 0;
    }
    asf_repair_report_t report;
    asf_repair_get_report(plan, &report);
    const int verdict = asf_repair_verdict(&report);
    fuzz::check(verdict >= ASF_VERDICT_OK && verdict <= ASF_VERDICT_LOSS, "verdict out of range");
    fuzz::check((report.damage | report.incomplete | report.notes) == report.found &&
                    (report.damage & report.incomplete) == 0 && (report.damage & report.notes) == 0 &&
                    (report.incomplete & report.notes) == 0,
                "a finding is not exactly one of damage, incomplete, note");
    // The one verdict: what the reader loses is damage, never "nothing to repair".
    bool parsed_input = false;
    int64_t lost_in = 0;
    objects_read(input, &parsed_input, &lost_in);
    if (parsed_input && lost_in > 0) fuzz::check(verdict >= ASF_VERDICT_DAMAGED, "the reader loses data the verdict calls whole");
    fuzz::Bytes out;
    r = asf_repair_write(plan, append, &out, nullptr, nullptr);
    asf_repair_close(plan);
    fuzz::check(r == ASF_REPAIR_OK, "asf_repair_write failed over memory");
    fuzz::check(static_cast<int64_t>(out.size()) == report.repaired_size, "repaired size differs from the report");
    if (report.mended == 0) fuzz::check(out == input, "a whole file was changed");
    // A cut last packet is removed with the objects that complete in what
    // is left of it: the input is counted without it. (Junk in front of it
    // moves the grid; then only the packets' own start is known.)
    fuzz::Bytes whole_packets = input;
    if ((report.found & ASF_REPAIR_CUT_PACKET) != 0 && report.padding_restored == 0 &&
        (report.found & ASF_REPAIR_JUNK) == 0 && input.size() >= 30 && report.packet_size > 0) {
        uint64_t header_size = 0;
        for (int i = 7; i >= 0; --i) header_size = (header_size << 8) | input[16 + static_cast<size_t>(i)];
        const uint64_t data_start = header_size + 50;
        if (data_start < input.size()) {
            const uint64_t packets = (input.size() - data_start) / static_cast<uint64_t>(report.packet_size);
            whole_packets.resize(static_cast<size_t>(data_start + packets * static_cast<uint64_t>(report.packet_size)));
        }
    }
    bool parsed_in = false, parsed_out = false;
    const int64_t before = objects_read(whole_packets, &parsed_in);
    int64_t lost_out = 0;
    const int64_t after = objects_read(out, &parsed_out, &lost_out);
    fuzz::check(parsed_out, "the repaired file does not parse");
    // Where junk moved the packets off their grid, the walk resumes on the
    // grid of the next packet it can trust; packets of the old grid further
    // on that the reader happened to take may lie on neither, so the count
    // is held only where no junk was removed.
    if ((report.found & ASF_REPAIR_JUNK) == 0)
        fuzz::check(after >= before, "the repaired file delivers fewer objects");
    fuzz::MemoryIo again(out);
    plan = asf_repair_plan(again.io(), &r);
    fuzz::check(plan != nullptr, "the repaired file cannot be planned");
    asf_repair_get_report(plan, &report);
    asf_repair_close(plan);
    fuzz::check(report.mended == 0, "the repaired file needs another repair");
    // After a repair only the loss it named may remain, and the reader loses
    // nothing beyond it.
    const int second = asf_repair_verdict(&report);
    fuzz::check(second == ASF_VERDICT_OK || (second == ASF_VERDICT_LOSS && verdict == ASF_VERDICT_LOSS),
                "the repaired file is damaged beyond what the repair named");
    if (second != ASF_VERDICT_LOSS) fuzz::check(lost_out == 0, "the reader loses data in a repaired file called whole");
    return 0;
}
