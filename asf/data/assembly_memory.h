// What the assembly holds in memory. An object's block is not allocated at
// the size its payloads declare but grows with the bytes that arrive, and
// the blocks of all objects under assembly together stay below a limit, so
// that a file cannot make the reader hold more than its payloads bring in
// (a declared size of a gigabyte with one 16-byte payload costs a small
// block, not a gigabyte).
//
// The limit: twice the largest Maximum Object Size the header's Extended
// Stream Properties declare, at least kAssemblyFloor and at most
// kAssemblyCeiling; kUnknownLengthLimit when the byte stream cannot tell its
// length (nothing bounds a declared size then). An object whose block would
// take the total beyond it is dropped.
//
// Holes: a payload may land beyond the bytes its object holds so far (a lost
// packet, payloads out of order, or a crafted first payload far into a large
// object). The bytes in between read as 0 until a payload fills them, so
// they are zero-filled: work and memory the file did not send. Over a
// context's whole read the holes zero-filled stay within kHoleLimit plus
// twice the payload bytes read; a payload that would pass that drops its
// object. So a few bytes of input cannot make the reader zero-fill, or hold,
// more than kHoleLimit, neither in one hole nor in one per packet.
#ifndef ASFKIT_ASF_ASSEMBLY_MEMORY_H
#define ASFKIT_ASF_ASSEMBLY_MEMORY_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

constexpr int64_t kAssemblyFloor = int64_t{32} << 20;
constexpr int64_t kAssemblyCeiling = int64_t{512} << 20;
constexpr int64_t kUnknownLengthLimit = int64_t{64} << 20;
// Objects up to this size get their whole block with their first payload;
// larger ones start at kLargeFirstBlock (or where the first payload ends)
// and double. The start is kept small because a crafted file can start a
// huge object in every packet, each given up at the next: what a start costs
// is what such a file costs per packet.
constexpr uint32_t kFirstBlock = 256 * 1024;
constexpr uint32_t kLargeFirstBlock = 64 * 1024;
constexpr int64_t kHoleLimit = int64_t{16} << 20;

// The block of the object under assembly of one stream number. The packet's
// size is the block's length while it is assembled; `declared` is the
// object's size, `filled` the end of the bytes written or zeroed so far.
struct ObjectBlock {
    const xmedia_packet_t *pkt;  // null: no object of this number is known
    uint32_t declared;
    uint32_t filled;
};

struct AssemblyMemory {
    ObjectBlock blocks[128];
    int64_t held;           // bytes in the blocks of objects under assembly
    int64_t holes_filled;   // hole bytes zero-filled so far (never reset)
    int64_t payload_bytes;  // payload bytes read into blocks so far (never reset)
    int64_t largest_declared;
    bool largest_known;     // largest_declared read from the streams
};

// The object's size as its first payload declared it (received bytes are
// this minus the stream's object_left).
int64_t declared_object_size(asf_context_t *ctx, const asf_stream_t *st);
// The limit on held bytes for this context.
int64_t assembly_limit(asf_context_t *ctx);
// asf_reset: every object under assembly is released.
void assembly_memory_reset(asf_context_t *ctx);

}  // namespace asfkit

#endif
