// Damage accounting of a context (asf/damage.h).
#include "asf/damage.h"

#include <cstdio>
#include <cstring>

#include "asf/context_state.h"
#include "asf/stream_table.h"

namespace asfkit {

namespace {

DamageState &state_of(asf_context_t *ctx) { return context_state(ctx)->damage; }

// Runs its body once per context: the zeroed block would otherwise give 0, a real file position,
// where -1 means unknown. The flag keeps later notes from wiping positions already recorded.
void start(DamageState &d) {
    if (d.started) return;
    d.started = true;
    d.counts.first_pos = -1;
    d.counts.last_pos = -1;
}

}  // namespace

void count_packet_skipped(asf_context_t *ctx, int64_t pos) {
    asf_damage_t *d = damage_counts(ctx);
    if (d == nullptr) return;
    d->packets_skipped += 1;
    note_damage(ctx, ASF_DAMAGE_PACKET, pos);
}

void count_payload_skipped(asf_context_t *ctx, int64_t pos) {
    asf_damage_t *d = damage_counts(ctx);
    if (d == nullptr) return;
    d->payloads_skipped += 1;
    note_damage(ctx, ASF_DAMAGE_PAYLOAD, pos);
}

void count_object_started(asf_context_t *ctx, int number) {
    DamageState &st = state_of(ctx);
    if (st.suspended > 0) return;
    st.objects_started += 1;
    // From here on, a payload of this stream that continues a missing object counts as lost. The
    // mask keeps the index within the 128 entries, so 133 lands on 5.
    st.after_reset[number & 0x7f] = false;
}

void count_object_dropped(asf_context_t *ctx, int number, const xmedia_packet_t *pkt, int64_t received,
                          int64_t pos) {
    DamageState &st = state_of(ctx);
    // Unused marks are null too, so a null pkt must not be compared: it would match one and go
    // uncounted. This test comes before the suspension check, so a mark is used up even while
    // counting is suspended.
    if (pkt != nullptr && st.counted_at_stop[number & 0x7f] == pkt) {
        st.counted_at_stop[number & 0x7f] = nullptr;  // counted when the reader stopped
        return;
    }
    asf_damage_t *d = damage_counts(ctx);
    if (d == nullptr) return;
    d->objects_dropped += 1;
    d->object_bytes_dropped += received;
    note_damage(ctx, ASF_DAMAGE_OBJECT, pos);
}

void damage_reset(asf_context_t *ctx) {
    DamageState &st = state_of(ctx);
    // The marks are bare addresses of packets about to be released; a later packet at the same
    // address would match a stale one. The counts themselves survive the reset.
    std::memset(st.counted_at_stop, 0, sizeof st.counted_at_stop);
    for (bool &b : st.after_reset) b = true;
    st.scan_continues = false;
}

bool scan_continues(asf_context_t *ctx, bool now) {
    DamageState &st = state_of(ctx);
    const bool was = st.scan_continues;
    st.scan_continues = now;
    return was;
}

bool continuation_expected(asf_context_t *ctx, int number) { return state_of(ctx).after_reset[number & 0x7f]; }

void note_damage(asf_context_t *ctx, int kind, int64_t pos) {
    DamageState &d = state_of(ctx);
    if (d.suspended > 0) return;
    start(d);
    // The kind decides whether this is the first note, since a recorded position may itself be -1.
    if (d.counts.first_kind == ASF_DAMAGE_NONE) {
        d.counts.first_kind = kind;
        d.counts.first_pos = pos;
    }
    d.counts.last_kind = kind;
    d.counts.last_pos = pos;
}

asf_damage_t *damage_counts(asf_context_t *ctx) {
    DamageState &d = state_of(ctx);
    if (d.suspended > 0) return nullptr;
    start(d);
    return &d.counts;
}

// A depth, not a flag: when two suspensions nest, ending the inner one leaves 1 and counting stays
// off.
DamageSuspension::DamageSuspension(asf_context_t *c) : ctx(c) { ++state_of(ctx).suspended; }
DamageSuspension::~DamageSuspension() { --state_of(ctx).suspended; }

}  // namespace asfkit

extern "C" {

void asf_get_damage(asf_context_t *ctx, asf_damage_t *out) {
    if (out == nullptr) return;
    asfkit::DamageState &d = asfkit::state_of(ctx);
    *out = d.counts;
    // Nothing noted yet, so the copied positions are still 0; only the caller's copy is corrected.
    if (!d.started) {
        out->first_pos = -1;
        out->last_pos = -1;
    }
}

}  // extern "C"
