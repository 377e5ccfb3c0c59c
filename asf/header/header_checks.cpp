// File Properties against the Data Object and the file (asf/header/header_checks.h).
#include "asf/header/header_checks.h"

#include "asf/context_state.h"
#include "asf/damage.h"
#include "asf/guids.h"
#include "asf/header/data_object.h"

namespace asfkit {

namespace {

// data_offset + packets x size, saturated; the data's end by the packets.
int64_t end_of_packets(const asf_context_t *ctx, int64_t packets) {
    const int64_t size = ctx->max_packet_size;
    // A failed position query leaves the data offset at -1: nothing to add.
    if (packets <= 0 || size == 0 || ctx->data_offset < 0) return ctx->data_offset;
    if (packets > (INT64_MAX - ctx->data_offset) / size) return INT64_MAX;
    return ctx->data_offset + packets * size;
}

}  // namespace

void check_file_properties(asf_context_t *ctx, int64_t file_end) {
    const HeaderChecks &h = context_state(ctx)->header_checks;
    asf_damage_t *d = damage_counts(ctx);
    if (!h.seen || d == nullptr) return;
    const bool broadcast = ctx->broadcast != 0;
    uint32_t problems = 0;
    // A live recording's counts are placeholders written before its data
    // (the format declares them invalid where the broadcast flag is set):
    // whatever they say is no damage, as repair holds them.
    if (!broadcast && ctx->data_packets_count != ctx->total_packets) problems |= ASF_HEADER_PACKET_COUNT;
    // Packets all have the File Properties' size when its minimum and
    // maximum agree (the format asks for it); the Data Object then holds
    // exactly its 50-byte header and its packets.
    const bool fixed_size = h.min_packet_size == ctx->max_packet_size;
    if (data_end_known(ctx) && fixed_size && end_of_packets(ctx, ctx->total_packets) != data_end(ctx))
        problems |= ASF_HEADER_DATA_SIZE;
    // The File Size is not held to the file's length (ASF_HEADER_FILE_SIZE
    // stays clear): the header editor moves the file's tail without
    // correcting it, so every edited file would be reported.
    if (problems != 0) {
        d->header_problems |= problems;
        note_damage(ctx, ASF_DAMAGE_HEADER, h.object_pos);
    }
    if (file_end < 0) return;
    // The furthest byte the header vouches for: the Data Object's end, or
    // without a size its packets' end by the count (else the data's start).
    int64_t declared = declared_data_end(ctx);
    if (declared < 0) declared = ctx->data_offset;
    if (declared > file_end && d->bytes_missing == 0) {
        d->bytes_missing = declared - file_end;
        note_damage(ctx, ASF_DAMAGE_TRUNCATED, file_end);
    }
}

}  // namespace asfkit
