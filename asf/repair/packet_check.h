// Whether the packet reader takes a data packet whole: its error correction
// part, its parsing information and every payload header read through the
// packet layout (asf/data/packet_layout.h) as the reader reads them, every payload of a stream the header declares, inside its
// packet and inside its media object. What the repair keeps is what passes;
// the payloads of a kept packet tell it where each media object starts and
// ends.
#ifndef ASFKIT_ASF_REPAIR_PACKET_CHECK_H
#define ASFKIT_ASF_REPAIR_PACKET_CHECK_H

#include <cstddef>
#include <cstdint>

namespace asfkit {

struct CheckedPayload {
    uint8_t stream;          // stream number, 1..127
    bool key;                // the key-frame bit
    bool compressed;         // sub-payloads, each a whole object
    uint32_t object_number;
    uint32_t offset;         // Offset Into Media Object (0 for a compressed payload)
    uint32_t length;         // payload data bytes
    uint32_t object_size;    // Media Object Size (the payload's length where none is stored)
    int64_t pts_ms;          // presentation time as stored (the preroll included); -1 none
    uint32_t size_at;        // where its Media Object Size lies in the packet (0: none stored)
    bool implausible;        // a Media Object Size larger than the data: the reader passes it over
    uint8_t header;          // its place among the packet's payload headers (0 the first)
    uint32_t begin;          // where its payload header starts, from the packet's first byte
    uint32_t end;            // where its data ends
    uint32_t pts_at;         // where its presentation time lies (0: none stored): the
    uint32_t pts_width;      // replicated data's, or a compressed payload's offset field
};

struct CheckedPacket {
    int payloads;               // the payloads listed: those the reader assembles, and
                                // those of implausible objects (marked)
    CheckedPayload payload[63];
    size_t payloads_end;        // where the last of them ends; the padding follows
    int headers_read;           // payload headers that fit, undeclared streams included
    size_t payload_flags_at;    // the Payload Flags byte (0: a single payload)
    bool stopped;               // a payload header that does not fit ends the reading
    bool undeclared;            // payloads of streams the header does not declare
    int implausible;            // payloads of objects larger than the data
    uint32_t send_time;         // milliseconds, as stored
    uint32_t duration;
    bool padding_beyond;        // a Padding Length beyond the packet (the reader skips past its end)
    size_t padding_at;          // the Padding Length field, its width in bytes (0: absent)
    uint32_t padding_width;
    uint32_t padding_fits;      // the padding the packet holds behind its payloads
    // The parsing information's fields, for a packet rewritten with fewer payloads.
    size_t flags_at;            // the Length Type Flags byte
    size_t packet_length_at;    // the Packet Length field and its width (0: absent)
    uint32_t packet_length_width;
    uint32_t packet_length;     // as stored (0 when absent)
    uint32_t padding_length;    // as stored
    uint32_t payload_count;     // payload headers the packet states (1 for a single payload)
    size_t payloads_begin;      // where the first payload header starts
};

// Stream numbers the header declares, as a set.
struct StreamNumbers {
    bool known[128] = {};
};

enum class PacketVerdict {
    kTaken,            // the reader takes it whole
    kDamagedPayloads,  // the reader takes its first payloads (those listed), then
                       // meets a payload header that does not fit (stopped),
                       // or passes payloads of undeclared streams or of
                       // objects no data can carry
    kRejected,         // its first byte, its parsing information or its first
                       // payload does not pass: nothing of it is read
};

// Checks the `size` bytes of one packet at p. `strict` is for candidates of
// a scan over damaged bytes, where a chance match must not pass: only a
// packet taken whole passes, its first byte must be one the muxers write
// (0x82, or Length Type Flags without error correction), and the payloads
// and padding must fill the packet exactly. data_bytes: the data that can
// carry a media object (media_object_size_plausible). readable: the bytes
// at p that may be read, when more than size (the packets behind it in a
// window): with kCursorSlack of them behind the packet its fields are
// loaded without a bound check each (the verdict is the same).
PacketVerdict check_packet(const uint8_t *p, size_t size, const StreamNumbers &streams, bool strict,
                           CheckedPacket *out, int64_t data_bytes, size_t readable = 0);

}  // namespace asfkit

#endif
