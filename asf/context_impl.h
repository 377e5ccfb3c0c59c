// The stream records of a context: made by the header walk, released by
// asf_destroy, looked up by the walk and the packet reader.
#ifndef ASFKIT_ASF_CONTEXT_IMPL_H
#define ASFKIT_ASF_CONTEXT_IMPL_H

#include <asfkit/asf.h>

namespace asfkit {

// A new stream record with its creation values (audio spread 1/1/1, object
// number -1, empty descriptor); null when memory is exhausted. Not linked.
asf_stream_t *stream_new();
// Releases a stream record and every block it owns (not its packet reference).
void stream_free(asf_stream_t *st);
// The first stream from the head whose stream number (flags & 0x7f) is
// `number`, null when there is none; *pos, when given, receives its list
// position.
asf_stream_t *stream_by_number(asf_context_t *ctx, int number, int *pos = nullptr);

}  // namespace asfkit

#endif
