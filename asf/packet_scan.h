// A light reading of one data packet held in memory: its send time and the
// media objects that start in it (stream, key flag, presentation time),
// without assembling anything. The key seek walks packets with it, so that
// finding a key object costs one transfer per block of packets and no
// allocation per object.
#ifndef ASFKIT_ASF_PACKET_SCAN_H
#define ASFKIT_ASF_PACKET_SCAN_H

#include <cstddef>
#include <cstdint>

namespace asfkit {

// The parsing information of a packet lies in its first 40 bytes at most
// (error correction 16, flags 2, three fields of 4, send time 4, duration 2,
// payload flags 1).
constexpr size_t kPacketHeadBytes = 48;

// A packet holds at most 63 payloads (a 6-bit count).
constexpr int kMaxPacketPayloads = 63;

struct ObjectStart {
    uint8_t stream;   // stream number, 1..127
    bool key;         // the payload's key-frame bit
    int64_t pts_ms;   // presentation time as stored (the preroll included); -1 none
    uint32_t data;    // where the payload's data starts, from the packet's first byte
};

struct ScannedPacket {
    bool parsed;         // the parsing information was readable
    uint32_t send_time;  // milliseconds, as stored
    uint16_t duration;   // milliseconds, as stored
    int starts;          // entries of `start` in use
    ObjectStart start[kMaxPacketPayloads];
};

// Reads the packet at p, of which `size` bytes are at hand (the packet size,
// or less where the file ends). Payloads are taken up to the first header
// that does not fit; what came before it stays. An opaque packet, or one
// whose first byte is no error correction byte it can start with, is not
// parsed.
void scan_packet(const uint8_t *p, size_t size, ScannedPacket *out);

}  // namespace asfkit

#endif
