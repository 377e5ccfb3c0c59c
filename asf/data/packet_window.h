// The packet reader's read-ahead: the bytes of the current data packet (and
// of the packets behind it, for small ones) taken from the byte stream in one
// transfer and parsed from memory.
//
// Every read, skip and position query of the packet reader and the assembly
// goes through the functions of asf/data/packet_input.h, which answer from the
// window exactly as the byte stream would have (values, counts, positions
// and its error flag) and fall back to the stream itself for anything outside
// it. The stream is put where the reader stands before asf_parse returns, so
// callers see it where a field-by-field reader would have left it; the
// window is kept across calls while the stream stays there, and asf_reset
// drops it.
#ifndef ASFKIT_ASF_PACKET_WINDOW_H
#define ASFKIT_ASF_PACKET_WINDOW_H

#include <cstdint>

namespace asfkit {

// Small packets are read several at a time (kWindowMin bytes, or one packet
// up to kWindowMax). Larger packets carry mostly media data, which is read
// straight into its object: the window then takes only the bytes where
// headers are, kHeaderFill at a time, enough for the longest parsing
// information and payload header (kHeaderSpan). A stream that holds its
// bytes in memory (the buffered streams' read-ahead, a memory stream) is not
// copied from: the window is a view of what it holds there, up to
// kWindowMax, so that each payload is copied once, into its object.
constexpr uint32_t kWindowMin = 8192;
constexpr uint32_t kWindowMax = 65536;
constexpr uint32_t kLargePacket = 2048;
constexpr uint32_t kHeaderFill = 512;
constexpr uint32_t kHeaderSpan = 320;

struct PacketWindow {
    const uint8_t *data;  // the window's bytes: buf, or a view of the stream's
                          // own memory (xmedia/stream_view.h)
    uint64_t generation;  // the view's, while data is one (viewing)
    bool viewing;
    uint8_t *buf;    // owned, cap bytes
    uint32_t cap;
    uint32_t len;    // bytes the last fill brought
    uint32_t at;     // the reader stands at base + at
    int64_t base;    // file position of buf[0]
    int64_t real;    // where the byte stream stands
    bool real_known; // real is the stream's position (it moved only for us)
    bool active;     // the reader's position is inside the window
    bool in_parse;   // inside asf_parse, where the window may be refilled
    // The packet grid position behind the last packet start: a start there
    // needs no realignment (no division), for the grid of that packet size
    // and first packet.
    int64_t grid_next;
    uint32_t grid_size;
    int64_t grid_first;
    bool off;        // never filled: every read goes to the stream (the tests
                     // compare the two readers)
};

}  // namespace asfkit

#endif
