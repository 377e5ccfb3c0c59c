// The stream records of a context: made by the header walk, released by
// asf_destroy, looked up by the walk and the packet reader.
#ifndef ASFKIT_ASF_CONTEXT_IMPL_H
#define ASFKIT_ASF_CONTEXT_IMPL_H

#include <asfkit/asf.h>

#include "asf/stream_table.h"

namespace asfkit {

// A new stream record with its creation values (audio spread 1/1/1, object
// number -1, empty descriptor); null when memory is exhausted. Not linked.
asf_stream_t *stream_new();
// Releases a stream record and every block it owns (not its packet reference).
void stream_free(asf_stream_t *st);
// Lookup by stream number: asf/stream_table.h.

}  // namespace asfkit

#endif
