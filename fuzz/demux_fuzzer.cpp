// Demultiplexing an arbitrary file: the full header parse, the packet loop to
// the end with every packet accessor, asf_reset, then a few seeks chosen by
// the input's last bytes, each followed by some reading.
#include <asfkit/asf_repair.h>

#include <cstdint>

#include "asf/context_state.h"
#include "fuzz_support.h"

namespace {

// Seek targets: inside the play duration, its ends, behind it, and raw
// 64-bit values of either sign (a negative time is taken as 0) for the
// arithmetic of the index lookup and the estimate. Every target goes through
// asf_offset_by_timestamp; three go through asf_seek, whose probes may each
// read the whole data, so that one input stays around a millisecond.
// asf_seek's promise: after a 0 the next object the reader delivers is the
// one the search accepted, within 4 s of the target (a negative target is 0).
void check_landing(asf_context_t *ctx, int64_t t, size_t max_calls) {
    const int64_t target = t < 0 ? 0 : t;
    for (size_t calls = 0; calls < max_calls; ++calls) {
        xmedia_packet_t *pkt = nullptr;
        int r = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            const int64_t d = pkt->pts - target;  // pts is at least -1: no overflow
            asf_packet_unref(pkt);
            fuzz::check(d > -4000000 && d < 4000000, "asf_seek found an object but the reader delivers another");
            return;
        }
        fuzz::check(r != 1, "asf_seek found an object but the reader ends without one");
    }
    fuzz::fail("asf_seek found an object but the reader keeps going without one");
}

void seek_around(asf_context_t *ctx, fuzz::Knobs &knobs, size_t max_calls) {
    uint64_t duration = static_cast<uint64_t>(ctx->play_duration) / 10;  // microseconds
    const int64_t inside = static_cast<int64_t>(duration == 0 ? knobs.u32() : knobs.u64() % duration);
    const int64_t raw = static_cast<int64_t>(knobs.u64());
    const int64_t behind = static_cast<int64_t>(duration + 5000000);
    const int64_t targets[] = {inside, 0, static_cast<int64_t>(duration / 2), behind, raw, INT64_MAX};
    for (int64_t t : targets) asf_offset_by_timestamp(ctx, t, knobs.byte() & 1);
    for (int64_t t : {inside, raw, behind}) {
        int r = asf_seek(ctx, t, knobs.byte() & 1);
        fuzz::check(r == 0 || r == 1, "asf_seek result out of range");
        if (r == 0) check_landing(ctx, t, max_calls);
        fuzz::parse_some(ctx, 8);
    }
    // The key seek reads payload headers itself (asf/data/packet_scan.cpp): on the
    // default stream and on a stream number the input picks, both ways. What
    // it lands on is the reader's to deliver (a damaged object may be
    // dropped), so only its results are held to their range.
    for (int64_t t : {inside, static_cast<int64_t>(0), raw, behind}) {
        const int stream = (knobs.byte() & 1) != 0 ? knobs.byte() & 0x7F : 0;
        asf_damage_t before, after;
        asf_get_damage(ctx, &before);
        int r = asf_seek_key(ctx, t, stream, knobs.byte() & 1);
        fuzz::check(r >= 0 && r <= 3, "asf_seek_key result out of range");
        asf_get_damage(ctx, &after);
        fuzz::check(before.index_entries_declared == after.index_entries_declared &&
                        before.packets_skipped == after.packets_skipped,
                    "asf_seek_key counted damage");
        fuzz::parse_some(ctx, 8);
    }
}

// The damage counters after a full read: every object start the reader saw
// was delivered or counted as dropped, and the counters are consistent.
void check_damage_accounts(asf_context_t *ctx, size_t delivered) {
    asf_damage_t d;
    asf_get_damage(ctx, &d);
    const int64_t started = asfkit::context_state(ctx)->damage.objects_started;
    fuzz::check(static_cast<int64_t>(delivered) + d.objects_dropped == started,
                "objects delivered and dropped do not account for every object start");
    fuzz::check(d.packets_skipped >= 0 && d.payloads_skipped >= 0 && d.object_bytes_dropped >= 0 &&
                    d.bytes_missing >= 0,
                "a damage counter below 0");
    const bool any = d.packets_skipped + d.payloads_skipped + d.objects_dropped + d.bytes_missing != 0;
    fuzz::check(any == (d.last_kind != ASF_DAMAGE_NONE) || d.index_entries_declared != 0 ||
                    d.last_kind == ASF_DAMAGE_INDEX || d.header_problems != 0,
                "damage counted without a kind, or a kind without a count");
}

// The one verdict of check and repair: data the reader loses in a full
// read on the packet grid is damage for the repair plan too, never
// "nothing to repair"; and where the verdict calls the data whole, the
// reader delivers the objects the plan counts (check takes that count from
// the plan alone).
void check_verdict(asf_context_t *ctx, const uint8_t *data, size_t size, size_t delivered) {
    asf_damage_t d;
    asf_get_damage(ctx, &d);
    const bool lost = d.packets_skipped + d.payloads_skipped + d.objects_dropped + d.bytes_missing != 0;
    fuzz::MemoryIo again(fuzz::Bytes(data, data + size));
    int r = -1;
    asf_repair_t *plan = asf_repair_plan(again.io(), &r);
    if (plan == nullptr) return;  // no header the repair can walk
    asf_repair_report_t report;
    asf_repair_get_report(plan, &report);
    asf_repair_close(plan);
    const bool whole = asf_repair_verdict(&report) < ASF_VERDICT_DAMAGED;
    fuzz::check(!lost || !whole, "the reader loses data the verdict calls whole");
    fuzz::check(!whole || static_cast<int64_t>(delivered) == report.objects_kept,
                "the reader delivers other objects than the plan of a whole file counts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin_input();
    fuzz::Knobs knobs(data, size);
    fuzz::MemoryIo mem(fuzz::Bytes(data, data + size));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    fuzz::check(ctx != nullptr, "asf_create failed");
    if (asf_parseheader(ctx) == 0) {
        const bool streaming = (knobs.byte() & 7) == 0;
        asf_set_streaming(ctx, streaming);
        // Every call that does not end the data consumes at least one byte.
        size_t max_calls = 2 * size + 256;
        const size_t delivered = fuzz::parse_to_end(ctx, max_calls);
        check_damage_accounts(ctx, delivered);
        if (!streaming) check_verdict(ctx, data, size, delivered);
        asf_indexobject_count(ctx);
        asf_printindex(ctx, fuzz::null_sink());
        asf_reset(ctx);
        fuzz::parse_some(ctx, 4);
        asf_set_streaming(ctx, 0);
        seek_around(ctx, knobs, max_calls);
        fuzz::check_context(ctx);
    }
    asf_destroy(ctx);
    return 0;
}
