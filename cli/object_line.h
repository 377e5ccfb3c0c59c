// One delivered media object as the listing commands show it.
#ifndef ASFKIT_CLI_OBJECT_LINE_H
#define ASFKIT_CLI_OBJECT_LINE_H

#include <asfkit/asfkit.h>

#include <cstdint>
#include <string>

#include "json.h"

namespace cli {

struct ObjectLine {
    int stream;
    int64_t pts_ms;  // asf_packet_pts: preroll taken off, -1 for none
    int size;
    bool key;
    int64_t pos;     // file position of the first payload's data
    int ext_size;    // payload extension data of the first payload
};

ObjectLine object_line(xmedia_packet_t *pkt, asf_context_t *ctx);
// "stream=1 pts_ms=0 size_bytes=6333 key=true pos_bytes=1129 ext_size_bytes=0": the
// names and values of the JSON record
std::string object_text(const ObjectLine &o);
void object_json(Json &json, const ObjectLine &o);

}  // namespace cli

#endif
