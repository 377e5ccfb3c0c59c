// TODO(seeking): index lookup, estimate, bisection.
#include <asfkit/asf.h>

extern "C" {
int64_t asf_offset_by_timestamp(asf_context_t *ctx, int64_t, int) { return ctx->data_offset; }
int asf_seek(asf_context_t *, int64_t, int) { return 0; }
}
