/*
 * Puts stream records and seek indexes straight onto a context, with no file to parse. A failed
 * allocation throws before the context or stream is changed.
 */
#include "support/streams.h"

#include <stdexcept>

#include "asf/stream_table.h"
#include "xmedia/alloc.h"

namespace fixture {

asf_stream_t *push_stream(asf_context_t *ctx, int number, int type) {
    asf_stream_t *st = asfkit::stream_new();
    if (st == nullptr) throw std::runtime_error("stream_new failed");
    // Only the low 16 bits of the number are kept.
    st->flags = static_cast<uint16_t>(number);
    st->info.codec.type = type;
    // Newest first: pushing 1, then 2, leaves the list as 2, 1.
    st->next = ctx->streams;
    ctx->streams = st;
    ctx->stream_count++;
    return st;
}

void give_index(asf_stream_t *st, const std::vector<uint32_t> &packets, int64_t interval) {
    auto *index = static_cast<uint32_t *>(asfkit::mem_alloc(packets.size() * sizeof(uint32_t)));
    if (index == nullptr) throw std::runtime_error("index allocation failed");
    for (size_t i = 0; i < packets.size(); ++i) index[i] = packets[i];
    asfkit::mem_free(st->index);
    st->index = index;
    st->index_count = static_cast<uint32_t>(packets.size());
    st->index_interval = interval;
}

}  // namespace fixture
