// Stream records put into a context by hand, as the header walk and the
// index reader leave them, for tests that start at a later stage.
#ifndef ASFKIT_TESTS_STREAMS_H
#define ASFKIT_TESTS_STREAMS_H

#include <asfkit/asf.h>

#include <cstdint>
#include <vector>

namespace fixture {

// A new record of stream number `number` and codec type `type` (1 audio,
// 2 video, 0 other), put at the head of the list as the header walk puts
// each stream it declares. Throws when the record cannot be made.
asf_stream_t *push_stream(asf_context_t *ctx, int number, int type);

// Gives st an index of these packet numbers, one entry per interval
// (100-ns units), in place of any index it had.
void give_index(asf_stream_t *st, const std::vector<uint32_t> &packets, int64_t interval = 10000000);

}  // namespace fixture

#endif
