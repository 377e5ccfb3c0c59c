// Damage accounting: the counters behind asf_get_damage. The packet reader,
// the assembly, the index reader and the header checks note what they pass
// over or lose; nothing here changes a result.
#ifndef ASFKIT_ASF_DAMAGE_H
#define ASFKIT_ASF_DAMAGE_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

struct DamageState {
    asf_damage_t counts;
    bool started;  // false until the first note: the block is zero at creation
    int suspended; // > 0 while seek probes read packets that do not count
};

// Records one damage of `kind` at file position `pos` (-1 when unknown) as
// the first and the last one seen. The counters themselves are the caller's
// to add to, through damage_counts.
void note_damage(asf_context_t *ctx, int kind, int64_t pos);
// The counters to add to; null while counting is suspended.
asf_damage_t *damage_counts(asf_context_t *ctx);

// Seek probes read packets on the way to a target: what they pass over is
// not what the file lost, and a later read sees it again.
struct DamageSuspension {
    explicit DamageSuspension(asf_context_t *ctx);
    ~DamageSuspension();
    DamageSuspension(const DamageSuspension &) = delete;
    DamageSuspension &operator=(const DamageSuspension &) = delete;
    asf_context_t *ctx;
};

}  // namespace asfkit

#endif
