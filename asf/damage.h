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
    // Object starts the packet reader saw (counted while not suspended):
    // each one is delivered or counted as dropped, which the fuzz target
    // holds the counters to.
    int64_t objects_started;
    // Objects still under assembly when the reader stopped are counted as
    // dropped then; the mark keeps a later drop of the same object (or a
    // second stop) from counting it again.
    const xmedia_packet_t *counted_at_stop[128];
    // Set by asf_reset per stream number: a continuing payload of an object
    // that began before the new position is expected, not damage.
    bool after_reset[128];
    // The last resynchronisation scan stopped on its per-call budget inside
    // a run of damaged bytes (streaming): the next call's rejected first
    // byte continues that run.
    bool scan_continues;
};

// Records one damage of `kind` at file position `pos` (-1 when unknown) as
// the first and the last one seen. The counters themselves are the caller's
// to add to, through damage_counts.
void note_damage(asf_context_t *ctx, int kind, int64_t pos);
// The counters to add to; null while counting is suspended.
asf_damage_t *damage_counts(asf_context_t *ctx);

// The packet reader's and the assembly's notes (each a no-op while counting
// is suspended). Positions are file positions, -1 when unknown.
void count_packet_skipped(asf_context_t *ctx, int64_t pos);
void count_payload_skipped(asf_context_t *ctx, int64_t pos);
void count_object_started(asf_context_t *ctx, int number);
// An object of stream `number` given up before it was complete, after
// `received` bytes; pkt null when its block was never had.
void count_object_dropped(asf_context_t *ctx, int number, const xmedia_packet_t *pkt, int64_t received, int64_t pos);
// The reader stopped (asf_parse result 1): objects still under assembly are
// lost, and when the file ended before the end its header declares, the
// missing bytes are counted once. The reader's own (asf/data/reader_stop.cpp).
void count_reader_stop(asf_context_t *ctx);
// asf_reset: nothing counted, the per-stream marks start afresh.
void damage_reset(asf_context_t *ctx);
bool continuation_expected(asf_context_t *ctx, int number);
// Sets whether a resynchronisation scan stopped inside a run of damage, and
// returns what it was.
bool scan_continues(asf_context_t *ctx, bool now);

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
