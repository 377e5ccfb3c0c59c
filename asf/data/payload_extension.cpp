// Lookup of one payload extension system in a finished object's extension
// data. The systems of a stream are kept in the context's table slot equal
// to the stream's position in the list (0 = head), in declaration order with
// each system's data size; the object's extension data holds them back to
// back in that order.
#include <asfkit/asf.h>

#include <cstring>

#include "asf/header/extension_slots.h"

using asfkit::kExtEntries;
using asfkit::kExtSlots;

namespace {

// The stream's position in the list when it is one of the first kExtSlots
// (only those have tables); -1 otherwise. The walk never goes further, however
// long the list.
int slot_of(const asf_context_t *ctx, const asf_stream_t *st) {
    int pos = 0;
    for (const asf_stream_t *s = ctx->streams; s != nullptr && pos < kExtSlots; s = s->next, ++pos)
        if (s == st) return pos;
    return -1;
}

}  // namespace

extern "C" {

int asf_packet_get_extention_system(xmedia_packet_t *pkt, asf_context_t *ctx, int row, uint8_t *out, int *len) {
    *len = 0;
    if (pkt->ext_size <= 0) return 0;
    const int slot = slot_of(ctx, pkt->stream);
    if (slot < 0) return 0;
    const uint8_t *ids = ctx->ext_ids[slot];
    const uint8_t *sizes = ctx->ext_sizes[slot];
    int offset = 0;
    int remaining = pkt->ext_size;
    // A 0 id ends the list: it is also what an unknown system is recorded as.
    for (int i = 0; i < kExtEntries && ids[i] != 0; ++i) {
        const int size = sizes[i];
        if (ids[i] == row) {
            if (size > remaining) return 0;
            std::memcpy(out, pkt->ext_data + offset, static_cast<size_t>(size));
            *len = size;
            return 1;
        }
        remaining -= size;
        if (remaining <= 0) return 0;
        offset += size;
    }
    return 0;
}

}  // extern "C"
