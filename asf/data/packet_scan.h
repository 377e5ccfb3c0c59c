// A light reading of one data packet held in memory: its send time and the
// media objects that start in it (stream, key flag, presentation time),
// without assembling anything. The key seek walks packets with it, so that
// finding a key object costs one transfer per block of packets and no
// allocation per object.
#ifndef ASFKIT_ASF_PACKET_SCAN_H
#define ASFKIT_ASF_PACKET_SCAN_H

#include <cstddef>
#include <cstdint>

#include "asf/data/packet_layout.h"

namespace asfkit {

// The parsing information of a packet lies in its first 40 bytes at most
// (error correction 16, flags 2, three fields of 4, send time 4, duration 2,
// payload flags 1).
constexpr size_t kPacketHeadBytes = 48;


struct ObjectStart {
    uint8_t stream;   // stream number, 1..127
    bool key;         // the payload's key-frame bit
    int64_t pts_ms;   // presentation time as stored (the preroll included); -1 none
    uint32_t data;    // where the payload's data starts, from the packet's first byte
    uint32_t size;    // Media Object Size; 0 when the payload does not tell
};

// A payload that carries its object's size: which object, and where in it.
struct PayloadSpan {
    uint8_t stream;
    bool key;              // the payload's key-frame bit
    int64_t pts_ms;        // the object's presentation time as stored
    uint32_t offset;       // Offset Into Media Object
    uint32_t end;          // the offset plus the payload's length
    uint32_t object_size;  // Media Object Size
    uint32_t data;         // where the payload's data starts, from the packet's first byte
};

struct ScannedPacket {
    bool parsed;         // the parsing information was readable
    uint32_t send_time;  // milliseconds, as stored
    uint16_t duration;   // milliseconds, as stored
    int starts;          // entries of `start` in use
    ObjectStart start[kMaxPacketPayloads];
    int spans;           // entries of `span` in use
    PayloadSpan span[kMaxPacketPayloads];
    bool all_sized;      // every payload was read, and each is in `span` (none compressed or without a size)
};

// Where the bytes of a packet come from: a block in memory, or a stream
// read in small pieces, so that a walk reads the headers and not the media.
class PacketSource {
public:
    virtual ~PacketSource() = default;
    // Bytes of the packet at hand: the packet size, or less where the file ends.
    virtual size_t size() const = 0;
    // Copies n bytes (at most 8) from offset `at`; false when they are not
    // there or cannot be read.
    virtual bool read(size_t at, size_t n, uint8_t *out) = 0;
};

// Reads a packet's headers through the packet layout (packet_layout.h), as
// the reader reads them. Payloads are taken up to the first header that does
// not fit or that the reader passes over; what came before it stays. An
// opaque packet, one whose first byte the reader rejects or whose parsing
// information it does not support, is not parsed. packet_size: the file's
// (a single payload fills it up to its padding); 0 for the bytes at hand.
void scan_packet(PacketSource &packet, ScannedPacket *out, uint32_t packet_size = 0);
// The same for a packet in memory, `size` bytes of it at hand.
void scan_packet(const uint8_t *p, size_t size, ScannedPacket *out, uint32_t packet_size = 0);

}  // namespace asfkit

#endif
