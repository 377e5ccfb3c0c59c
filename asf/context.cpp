// Demuxer context life cycle. The context owns its stream records, metadata
// blocks and scratch; it uses its byte stream and never closes it.
#include <asfkit/asf.h>

#include "asf/data/assembly_memory.h"
#include "asf/stream_table.h"
#include "asf/context_state.h"
#include "asf/damage.h"
#include "asf/data/packet_input.h"
#include "asf/data/packet_parser.h"
#include "asf/tags/tag_state.h"
#include "xmedia/alloc.h"

namespace asfkit {

void release_context_state(ContextState *state) {
    release_tag_state(state->tags);
    release_facts(state->facts);
    window_release(state->window);
    release_index_object_table(state->index_object);
}

}  // namespace asfkit

extern "C" {

asf_context_t *asf_create(xmedia_io_t *io, asf_utf8_convert_fn convert) {
    if (io == nullptr) return nullptr;
    auto *state = static_cast<asfkit::ContextState *>(asfkit::mem_calloc(1, sizeof(asfkit::ContextState)));
    if (state == nullptr) return nullptr;
    asf_context_t *ctx = &state->pub;
    ctx->io = io;
    ctx->utf8_convert = convert;
    return ctx;
}

void asf_reset(asf_context_t *ctx) {
    asfkit::damage_reset(ctx);  // the objects dropped below are not counted
    asfkit::window_drop(ctx);
    asfkit::assembly_memory_reset(ctx);  // the objects are released below
    ctx->packets_left = -1;  // no packet budget: read to the end of the data
    asfkit::context_state(ctx)->times.stopped_early = false;
    asfkit::hold_back_clear(ctx);
    ctx->payloads_left = 0;
    ctx->packet_left = 0;
    ctx->packet_used = 0;
    ctx->object_offset = 0;
    for (asf_stream_t *st = ctx->streams; st != nullptr; st = st->next) {
        st->object_number = 0;
        st->object_left = 0;
        if (st->packet != nullptr) {
            asf_packet_unref(st->packet);
            st->packet = nullptr;
        }
    }
}

void asf_destroy(asf_context_t *ctx) {
    if (ctx == nullptr) return;
    asf_reset(ctx);
    asf_stream_t *st = ctx->streams;
    while (st != nullptr) {
        // Taken before stream_free, which releases the record that holds the link.
        asf_stream_t *next = st->next;
        asfkit::stream_free(st);
        st = next;
    }
    asfkit::mem_free(ctx->title);
    asfkit::mem_free(ctx->author);
    asfkit::mem_free(ctx->copyright);
    asfkit::mem_free(ctx->description);
    asfkit::mem_free(ctx->replicated_heap);
    asfkit::ContextState *state = asfkit::context_state(ctx);
    asfkit::release_context_state(state);
    asfkit::mem_free(state);
}

asf_context_t *asf_set_streaming(asf_context_t *ctx, int streaming) {
    ctx->streaming = streaming;
    return ctx;
}

int asf_is_streaming(asf_context_t *ctx) { return ctx->streaming; }

}  // extern "C"
