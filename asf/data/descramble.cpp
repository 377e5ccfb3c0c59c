// Audio spread de-interleaving. A spread object is a virtual packet read out
// chunk by chunk across `span` rows; the chunk at position i of the stored
// object goes back to row i / span, column i % span.
#include <asfkit/asf.h>

#include <cstdint>
#include <cstring>

#include "asf/data/packet_parser.h"
#include "xmedia/alloc.h"

namespace asfkit {

namespace {

// Only an object of whole chunks whose sources all lie inside it can be put
// back in order: exactly span virtual packets, each a whole number of chunks.
bool whole_chunks(const asf_stream_t *st, const xmedia_packet_t *pkt) {
    const int64_t span = st->ds_span;
    const int64_t packet = st->ds_packet_size;
    const int64_t chunk = st->ds_chunk_size;
    if (chunk == 0 || packet % chunk != 0) return false;
    return pkt->size > 0 && static_cast<int64_t>(pkt->size) == span * packet;
}

}  // namespace

void asf_descramble(asf_stream_t *st, xmedia_packet_t *pkt) {
    if (!whole_chunks(st, pkt)) return;  // delivered as stored
    const size_t size = static_cast<size_t>(pkt->size);
    MemPtr<uint8_t> tmp(static_cast<uint8_t *>(mem_alloc(size)));
    if (tmp == nullptr) return;
    const uint32_t span = st->ds_span;
    const uint32_t chunk = st->ds_chunk_size;
    const uint32_t chunks_per_packet = st->ds_packet_size / chunk;
    const uint32_t chunks = static_cast<uint32_t>(size / chunk);
    for (uint32_t i = 0; i < chunks; ++i) {
        uint32_t row = i / span;
        uint32_t column = i % span;
        uint32_t source = row + column * chunks_per_packet;
        std::memcpy(tmp.get() + static_cast<size_t>(i) * chunk, pkt->data + static_cast<size_t>(source) * chunk,
                    chunk);
    }
    std::memcpy(pkt->data, tmp.get(), size);
}

}  // namespace asfkit
