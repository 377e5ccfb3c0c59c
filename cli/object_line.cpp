/*
 * Copies what the listings show of one delivered packet into a plain record, then renders that
 * record as a text line or as a JSON object, with the same names in the same order in both.
 */
#include "object_line.h"

#include <cinttypes>
#include <cstdio>

namespace cli {

// The record holds plain values only, so it stays usable after the packet is released.
ObjectLine object_line(xmedia_packet_t *pkt, asf_context_t *ctx) {
    int size = 0;
    asf_packet_data(pkt, &size);
    return {asf_stream_id(asf_stream_from_packet(pkt)), asf_packet_pts(pkt, ctx), size,
            asf_packet_has_key(pkt) != 0, asf_packet_pos(pkt), pkt->ext_size};
}

std::string object_text(const ObjectLine &o) {
    char buf[128];
    std::snprintf(buf, sizeof buf,
                  "stream=%d pts_ms=%" PRId64 " size_bytes=%d key=%s pos_bytes=%" PRId64 " ext_size_bytes=%d",
                  o.stream, o.pts_ms, o.size, o.key ? "true" : "false", o.pos, o.ext_size);
    return buf;
}

void object_json(Json &json, const ObjectLine &o) {
    json.begin_object();
    json.field("stream", o.stream);
    json.field("pts_ms", o.pts_ms);
    json.field("size_bytes", o.size);
    json.field("key", o.key);
    json.field("pos_bytes", o.pos);
    json.field("ext_size_bytes", o.ext_size);
    json.end_object();
}

}  // namespace cli
