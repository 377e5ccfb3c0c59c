#include "object_line.h"

#include <cinttypes>
#include <cstdio>

namespace cli {

ObjectLine object_line(xmedia_packet_t *pkt, asf_context_t *ctx) {
    int size = 0;
    asf_packet_data(pkt, &size);
    return {asf_stream_id(asf_stream_from_packet(pkt)), asf_packet_pts(pkt, ctx), size,
            asf_packet_has_key(pkt) != 0, asf_packet_pos(pkt), pkt->ext_size};
}

std::string object_text(const ObjectLine &o) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "stream=%d pts=%" PRId64 " size=%d key=%d pos=%" PRId64 " ext=%d", o.stream,
                  o.pts_ms, o.size, o.key ? 1 : 0, o.pos, o.ext_size);
    return buf;
}

void object_json(Json &json, const ObjectLine &o) {
    json.begin_object();
    json.field("stream", o.stream);
    json.field("pts", o.pts_ms);
    json.field("size", o.size);
    json.field("key", o.key);
    json.field("pos", o.pos);
    json.field("ext_size", o.ext_size);
    json.end_object();
}

}  // namespace cli
