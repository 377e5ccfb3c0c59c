// The context as the library allocates it: the public record first, then
// state that callers have no business reading. asf_create hands out the
// address of `pub`; the library gets back to the whole with impl_of().
#ifndef ASFKIT_ASF_CONTEXT_IMPL_H
#define ASFKIT_ASF_CONTEXT_IMPL_H

#include <asfkit/asf.h>

#include <type_traits>

namespace asfkit {

struct ContextImpl {
    asf_context_t pub;
    // Private state of the header parser and reader goes here.
};

static_assert(std::is_standard_layout<ContextImpl>::value, "pub must sit at offset 0");

inline ContextImpl *impl_of(asf_context_t *ctx) { return reinterpret_cast<ContextImpl *>(ctx); }

// A new stream record with its creation values (audio spread 1/1/1, object
// number -1, empty descriptor); null when memory is exhausted. Not linked.
asf_stream_t *stream_new();
// Releases a stream record and every block it owns (not its packet reference).
void stream_free(asf_stream_t *st);

}  // namespace asfkit

#endif
