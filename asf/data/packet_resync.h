// The searches of the scans that look for the next packet behind damage:
// the reader's, inside one packet (packet_parser.cpp), and the repair's,
// over any run of bytes (asf/repair/data_walk.cpp). Both used to test
// every byte through their full rule; these searches pass over the bytes
// their rule cannot stop at, eight at a time across zeros, and leave the
// rest to the rule itself, so that a run of zeros or junk costs little more
// than reading it.
#ifndef ASFKIT_ASF_DATA_PACKET_RESYNC_H
#define ASFKIT_ASF_DATA_PACKET_RESYNC_H

#include <cstddef>
#include <cstdint>

#include "asf/data/packet_layout.h"

namespace asfkit {

// A set of byte values.
struct ByteSet {
    bool has[256];
};

// The first byte values of the index objects' GUIDs (Simple Index, Index,
// Media Object Index, Timecode Index), where a live recording's data ends.
const ByteSet &index_first_bytes();

// The error correction flags bytes the reader accepts (acceptable_flags).
const ByteSet &acceptable_first_bytes();

// The first i in [from, stop) with p[i] in `set`; stop when there is none.
size_t find_byte(const uint8_t *p, size_t from, size_t stop, const ByteSet &set);

// Whether a packet the repair's strict check takes may start at p[i]
// (`avail` bytes at hand from p), its first payload of a stream whose
// stream byte (number and key bit) is in `streams`: the check rejects
// every other start. Its first byte is 0x82 (two bytes of error correction
// data follow) or Length Type Flags (bit 7 clear); its parsing information
// is one the reader supports (a one-byte replicated data length, no
// sequence number) with at least one payload; the first payload header
// follows it. A field that lies beyond `avail` is taken to pass.
bool may_start_packet(const uint8_t *p, size_t avail, size_t i, const ByteSet &streams);

// The first i in [from, stop) where a packet may start (may_start_packet)
// or, with `index`, where an index object's GUID may start (its first byte
// is one of index_first_bytes()); stop when there is none. stop <= avail.
size_t find_packet_start(const uint8_t *p, size_t avail, size_t from, size_t stop, const ByteSet &streams,
                         bool index);

}  // namespace asfkit

#endif
