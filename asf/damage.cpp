// Damage accounting of a context (asf/damage.h).
#include "asf/damage.h"

#include "asf/context_state.h"

namespace asfkit {

namespace {

DamageState &state_of(asf_context_t *ctx) { return context_state(ctx)->damage; }

void start(DamageState &d) {
    if (d.started) return;
    d.started = true;
    d.counts.first_pos = -1;
    d.counts.last_pos = -1;
}

}  // namespace

void note_damage(asf_context_t *ctx, int kind, int64_t pos) {
    DamageState &d = state_of(ctx);
    if (d.suspended > 0) return;
    start(d);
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

DamageSuspension::DamageSuspension(asf_context_t *c) : ctx(c) { ++state_of(ctx).suspended; }
DamageSuspension::~DamageSuspension() { --state_of(ctx).suspended; }

}  // namespace asfkit

extern "C" {

void asf_get_damage(asf_context_t *ctx, asf_damage_t *out) {
    if (out == nullptr) return;
    asfkit::DamageState &d = asfkit::state_of(ctx);
    *out = d.counts;
    if (!d.started) {
        out->first_pos = -1;
        out->last_pos = -1;
    }
}

}  // extern "C"
