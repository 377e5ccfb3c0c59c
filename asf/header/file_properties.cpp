// File Properties Object: packet size, durations, packet count, flags, and
// for the header facts the file size, creation date and maximum bitrate.
// The reader always takes its 104 bytes; a longer object's tail is skipped
// by the walk, a shorter one fails it. Values are stored as read.
#include "asf/header/header_facts.h"
#include "asf/header/header_walk.h"

#include "asf/context_state.h"
#include "asf/guids.h"

namespace asfkit {

void read_file_properties(HeaderWalk &walk, ObjectReader &object, int) {
    asf_context_t *ctx = walk.ctx;
    const int64_t object_pos = object.pos() - kObjectHeaderSize;
    object.skip(16);  // File ID
    int64_t file_size = object.le64();
    int64_t creation_date = object.le64();
    int64_t packets = object.le64();
    int64_t play_duration = object.le64();
    object.le64();  // Send Duration
    int64_t preroll = object.le64();
    uint32_t flags = object.le32();
    uint32_t min_packet_size = object.le32();
    uint32_t max_packet_size = object.le32();
    uint32_t max_bitrate = object.le32();
    if (object.overrun()) return;
    FileFacts &facts = file_facts(ctx);
    facts.file_size = file_size;
    facts.creation_date = creation_date;
    facts.max_bitrate = max_bitrate;
    ctx->data_packets_count = packets;
    ctx->play_duration = play_duration;
    ctx->preroll = preroll;
    ctx->flags = flags;
    ctx->max_packet_size = max_packet_size;
    ctx->broadcast = static_cast<uint8_t>(flags & 1u);
    context_state(ctx)->header_checks = {true, object_pos, min_packet_size};
}

}  // namespace asfkit
