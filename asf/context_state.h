// What a context keeps beyond its public record. asf_create allocates a
// ContextState and hands out the record inside it, so the record's layout
// stays what callers read while each subsystem keeps its private state here.
// Members are plain data, zero at creation (the block comes from mem_calloc);
// whatever a member owns is released in release_context_state.
#ifndef ASFKIT_ASF_CONTEXT_STATE_H
#define ASFKIT_ASF_CONTEXT_STATE_H

#include <asfkit/asf.h>

#include <cstddef>

#include "asf/data/assembly_memory.h"
#include "asf/data/data_times.h"
#include "asf/damage.h"
#include "asf/diagnostics.h"
#include "asf/header/header_checks.h"
#include "asf/index/index_bounds.h"
#include "asf/index/index_object.h"
#include "asf/stream_table.h"
#include "asf/seek/key_seek.h"
#include "asf/data/packet_parser.h"
#include "asf/data/packet_window.h"
#include "asf/tags/tag_state.h"
#include "asf/header/header_facts.h"

namespace asfkit {

struct ContextState {
    asf_context_t pub;  // first: a record pointer and a state pointer are one address
    // Subsystems add their state below, one member each, its type defined in
    // the subsystem's own header.
    DamageState damage;  // asf/damage.h
    StreamTable streams; // asf/stream_table.h
    DiagnosticsState diagnostics;  // asf/diagnostics.h
    KeySeekState key_seek;  // asf/seek/key_seek.h
    KeyHold key_hold;    // asf/data/packet_parser.h: after a key seek
    TagState tags;       // asf/tags/tag_state.h: read on first use
    FactsState facts;    // asf/header/header_facts.h
    HeaderChecks header_checks;  // asf/header/header_checks.h
    PacketWindow window; // asf/data/packet_window.h
    IndexObjectTable index_object;  // asf/index/index_object.h
    TrailerState trailer;  // asf/index/index_bounds.h
    AssemblyMemory assembly;  // asf/data/assembly_memory.h
    DataTimes times;     // asf/data/data_times.h: found on first use
};

static_assert(offsetof(ContextState, pub) == 0, "the public record starts the state");

inline ContextState *context_state(asf_context_t *ctx) { return reinterpret_cast<ContextState *>(ctx); }
inline const ContextState *context_state(const asf_context_t *ctx) {
    return reinterpret_cast<const ContextState *>(ctx);
}

// Releases what the members own (called by asf_destroy before the block goes).
void release_context_state(ContextState *state);

}  // namespace asfkit

#endif
