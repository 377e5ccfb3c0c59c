// The extent of the data as the header declares it (asf/header/data_object.h).
#include "asf/header/data_object.h"

#include <asfkit/asf_facts.h>

#include "asf/guids.h"

namespace asfkit {

int64_t data_end(const asf_context_t *ctx) {
    if (!data_end_known(ctx)) return INT64_MAX;
    // The Data Object's size is taken from the file unchecked: saturate
    // rather than overflow.
    const int64_t start = ctx->data_offset - kDataObjectHeaderSize;
    const int64_t size = ctx->data_size;
    if (size > 0 && start > INT64_MAX - size) return INT64_MAX;
    if (size < 0 && start < INT64_MIN - size) return INT64_MIN;
    return start + size;
}

bool data_end_known(const asf_context_t *ctx) {
    if (ctx->data_size == 0) return false;
    // A live recording stores 50 (a Data Object without packets) and the
    // format declares the size of a broadcast file invalid.
    return !(ctx->broadcast != 0 && ctx->data_size <= kDataObjectHeaderSize);
}

int64_t packet_budget(const asf_context_t *ctx) {
    if (ctx->broadcast != 0 && ctx->data_packets_count == 0) return -1;
    return ctx->data_packets_count;
}

int64_t declared_data_end(const asf_context_t *ctx) {
    if (data_end_known(ctx)) return data_end(ctx);
    // A live recording's packet count is a placeholder: it vouches for no bytes.
    if (ctx->broadcast != 0) return -1;
    const int64_t count = packet_budget(ctx);
    if (count <= 0 || ctx->max_packet_size == 0 || ctx->data_offset < 0) return -1;
    const int64_t size = ctx->max_packet_size;
    if (count > (INT64_MAX - ctx->data_offset) / size) return INT64_MAX;
    return ctx->data_offset + count * size;
}

}  // namespace asfkit

extern "C" {

int asf_data_size_known(asf_context_t *ctx) { return ctx->data_offset > 0 && asfkit::data_end_known(ctx) ? 1 : 0; }

}  // extern "C"
