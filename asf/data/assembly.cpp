// Media object assembly: the payloads of each stream's current object are
// read straight into one media packet at their offsets; a finished object is
// handed out through asf_parse's out argument.
#include <asfkit/asf.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "asf/data/assembly_memory.h"
#include "asf/stream_table.h"
#include "asf/context_state.h"
#include "asf/damage.h"
#include "asf/guids.h"
#include "asf/data/packet_input.h"
#include "asf/data/packet_layout.h"
#include "asf/data/packet_parser.h"
#include "xmedia/alloc.h"
#include "xmedia/packet_block.h"
#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

constexpr int kVideo = 2;

// Skips the payload's data when it lies inside the packet; a longer payload
// is left unread.
void skip_payload(asf_context_t *ctx) {
    if (ctx->payload_length > ctx->packet_left) return;
    input_skip(ctx, ctx->payload_length);
    ctx->packet_left -= ctx->payload_length;
}

// Skips a payload that is lost (its object is gone or cannot be had).
void skip_lost_payload(asf_context_t *ctx) {
    count_payload_skipped(ctx, input_pos(ctx));
    skip_payload(ctx);
}

AssemblyMemory &memory_of(asf_context_t *ctx) { return context_state(ctx)->assembly; }

// The block record of the stream's object under assembly; null when the
// packet was not made here (then its block is whole, as a record put in by
// hand has it).
ObjectBlock *block_of(asf_context_t *ctx, const asf_stream_t *st) {
    ObjectBlock &b = memory_of(ctx).blocks[st->flags & 0x7f];
    return st->packet != nullptr && b.pkt == st->packet ? &b : nullptr;
}

// The object leaves the assembly (handed out or given up): its block no
// longer counts.
void forget_block(asf_context_t *ctx, const asf_stream_t *st) {
    ObjectBlock *b = block_of(ctx, st);
    if (b == nullptr) return;
    memory_of(ctx).held -= st->packet->size;
    *b = ObjectBlock();
}

void release_object(asf_context_t *ctx, asf_stream_t *st) {
    forget_block(ctx, st);
    asf_packet_unref(st->packet);
    st->packet = nullptr;
    st->object_left = 0;
}

// Gives up the object under assembly, counting it and what it had received.
void drop_object(asf_context_t *ctx, asf_stream_t *st) {
    xmedia_packet_t *pkt = st->packet;
    count_object_dropped(ctx, asf_stream_id(st), pkt, declared_object_size(ctx, st) - st->object_left, pkt->pos);
    release_object(ctx, st);
}

// Whether `more` bytes of blocks may be added to what the assembly holds.
bool admits(asf_context_t *ctx, int64_t more) {
    return more <= assembly_limit(ctx) - memory_of(ctx).held;
}

// Whether a hole of `gap` bytes may be zero-filled: what holes cost over the
// whole read is paid for by the payload data read (kHoleLimit).
bool admits_hole(asf_context_t *ctx, int64_t gap) {
    const AssemblyMemory &m = memory_of(ctx);
    return gap <= 0 || m.holes_filled + gap <= kHoleLimit + 2 * m.payload_bytes;
}

// Makes the object's block reach `end` bytes, doubling (up to the declared
// size) so that an object arriving in many payloads is moved a few times
// only. False when the limit or the allocator refuses.
bool grow_block(asf_context_t *ctx, asf_stream_t *st, ObjectBlock &b, uint32_t end) {
    xmedia_packet_t *pkt = st->packet;
    const uint32_t size = static_cast<uint32_t>(pkt->size);
    if (end <= size) return true;
    uint32_t want = std::max(end, std::min(b.declared, size > b.declared / 2 ? b.declared : 2 * size));
    if (!admits(ctx, static_cast<int64_t>(want) - size)) want = end;
    if (!admits(ctx, static_cast<int64_t>(want) - size)) return false;
    if (!packet_grow(pkt, static_cast<int>(want))) return false;
    memory_of(ctx).held += static_cast<int64_t>(want) - size;
    return true;
}

// Where a payload's `len` bytes at `offset` go: the block grown to hold
// them, the bytes between what was filled and the offset zeroed (bytes no
// payload fills read as 0). Null when the block cannot grow; the object is
// then dropped.
uint8_t *destination(asf_context_t *ctx, asf_stream_t *st, uint32_t offset, uint32_t len) {
    ObjectBlock *b = block_of(ctx, st);
    if (b == nullptr) return st->packet->data + offset;  // a whole block
    const uint32_t end = offset + len;  // within the declared size: checked by the header
    const int64_t gap = offset > b->filled ? static_cast<int64_t>(offset - b->filled) : 0;
    if (!admits_hole(ctx, gap) || !grow_block(ctx, st, *b, end)) {
        drop_object(ctx, st);
        return nullptr;
    }
    uint8_t *data = st->packet->data;
    if (gap > 0) {
        std::memset(data + b->filled, 0, static_cast<size_t>(gap));
        memory_of(ctx).holes_filled += gap;
    }
    if (end > b->filled) b->filled = end;
    return data + offset;
}

// A complete object gets its declared size, the bytes no payload reached
// zeroed. False when its block cannot grow to it.
bool finish_block(asf_context_t *ctx, asf_stream_t *st) {
    ObjectBlock *b = block_of(ctx, st);
    if (b == nullptr) return true;
    if (!grow_block(ctx, st, *b, b->declared)) return false;
    if (b->filled < b->declared) std::memset(st->packet->data + b->filled, 0, b->declared - b->filled);
    forget_block(ctx, st);
    return true;
}

bool starts_object(const asf_context_t *ctx, const asf_stream_t *st) {
    return ctx->object_offset == 0 || st->object_number != ctx->object_number;
}

// The data that can carry an object: what the Data Object declares and,
// since that size is taken from the file unchecked, no more than the file
// holds behind the first packet (media_object_size_plausible, the packet
// layout's rule, decides).
int64_t carrying_data(asf_context_t *ctx) {
    int64_t carried = INT64_MAX;
    int64_t length = xmedia_io_length(ctx->io);
    if (length > 0 && length >= ctx->data_offset) carried = length - ctx->data_offset;
    if (data_end_known(ctx)) {
        // Tested first: a size near INT64_MIN cannot be lowered.
        const int64_t size = ctx->data_size;
        carried = std::min(carried, size > kDataObjectHeaderSize ? size - kDataObjectHeaderSize : int64_t{0});
    }
    return carried;
}

// The payload's extension data (R - 8 bytes), in the inline store or the
// heap block; null when it was lost to a failed allocation.
const void *extension_data(const asf_context_t *ctx) {
    uint32_t len = ctx->replicated_length - 8;
    return len <= kInlineReplicated ? ctx->replicated_data : ctx->replicated_heap;
}

// A media packet for the object the current payload starts; null when it
// cannot be had, and the payload's data is then skipped.
xmedia_packet_t *new_object(asf_context_t *ctx, asf_stream_t *st) {
    const uint32_t declared = ctx->object_size;
    if (!media_object_size_plausible(declared, carrying_data(ctx))) return nullptr;
    const bool has_extension = ctx->replicated_length > 8;
    if (has_extension && extension_data(ctx) == nullptr) return nullptr;
    // The first block: the whole object when it is small, else what the
    // first payload needs (its end lies within the declared size). A payload
    // longer than the rest of its packet is not read and needs no room.
    const uint32_t arriving = ctx->payload_length <= ctx->packet_left ? ctx->payload_length : 0;
    const uint32_t first_end = ctx->object_offset + arriving;
    const uint32_t first = declared <= kFirstBlock ? declared : std::max(kLargeFirstBlock, first_end);
    if (!admits(ctx, first)) return nullptr;
    if (!admits_hole(ctx, ctx->object_offset)) return nullptr;  // its start lost far behind
    xmedia_packet_t *pkt = xmedia_packet_new(0, static_cast<int>(first));
    if (pkt == nullptr) return nullptr;
    pkt->stream = st;
    pkt->pos = input_pos(ctx);
    pkt->key = ctx->payload_key != 0 ? 1 : 0;
    if (has_extension) {
        uint32_t len = ctx->replicated_length - 8;
        pkt->ext_data = static_cast<uint8_t *>(mem_alloc(len));
        if (pkt->ext_data == nullptr) {
            asf_packet_unref(pkt);
            return nullptr;
        }
        std::memcpy(pkt->ext_data, extension_data(ctx), len);
        pkt->ext_size = static_cast<int>(len);
    }
    return pkt;
}

void start_object(asf_context_t *ctx, asf_stream_t *st) {
    if (st->packet != nullptr) drop_object(ctx, st);  // unfinished: it lost payloads
    count_object_started(ctx, asf_stream_id(st));
    st->object_number = ctx->object_number;
    st->object_pts = ctx->presentation_time;
    st->packet = new_object(ctx, st);
    st->object_left = st->packet != nullptr ? static_cast<int>(ctx->object_size) : 0;
    if (st->packet != nullptr) {
        memory_of(ctx).blocks[st->flags & 0x7f] = ObjectBlock{st->packet, ctx->object_size, 0};
        memory_of(ctx).held += st->packet->size;
    }
    // An object whose block cannot be had is lost with its first payload.
    if (st->packet == nullptr) count_object_dropped(ctx, asf_stream_id(st), nullptr, 0, input_pos(ctx));
}

// A continuing payload must lie inside the block its object's first payload
// sized: payloads of one object may carry different object sizes.
bool fits_block(asf_context_t *ctx, const asf_stream_t *st) {
    return static_cast<uint64_t>(ctx->object_offset) + ctx->payload_length <=
           static_cast<uint64_t>(declared_object_size(ctx, st));
}

// A compressed payload: sub-payloads of a length byte and that many data
// bytes, gathered back to back from the start of the object. Returns 1 on a
// read failure or a payload longer than the rest of the packet, else 0, and
// the counts through stored (length bytes included, what the object's count
// of bytes left expects) and data (the data bytes alone).
int read_compressed(asf_context_t *ctx, uint8_t *dest, uint32_t *stored, uint32_t *data) {
    if (ctx->payload_length > ctx->packet_left) {
        count_payload_skipped(ctx, input_pos(ctx));
        return 1;
    }
    uint32_t remaining = ctx->payload_length;
    while (remaining != 0) {
        uint32_t b = static_cast<uint32_t>(input_byte(ctx));
        remaining -= 1;
        if (b > remaining) break;  // the rest stays unread
        const int64_t got = input_read(ctx, dest + *data, b);
        if (got != static_cast<int64_t>(b)) {
            const uint32_t kept = got > 0 ? static_cast<uint32_t>(got) : 0;
            std::memset(dest + *data + kept, 0, b - kept);  // what did not come reads as 0
            return 1;
        }
        remaining -= b;
        *stored += b + 1;
        *data += b;
    }
    ctx->packet_left -= ctx->payload_length - remaining;
    return 0;
}

// Any other payload: read to its offset in the object, or skipped.
int read_plain(asf_context_t *ctx, uint8_t *dest, uint32_t *stored) {
    uint32_t len = ctx->payload_length;
    if (len > ctx->packet_left) {  // not read, not an error
        count_payload_skipped(ctx, input_pos(ctx));
        return 0;
    }
    if (dest == nullptr) {
        skip_payload(ctx);
        return 0;
    }
    const int64_t got = input_read(ctx, dest, len);
    if (got != static_cast<int64_t>(len)) {
        const uint32_t kept = got > 0 ? static_cast<uint32_t>(got) : 0;
        std::memset(dest + kept, 0, len - kept);  // what did not come reads as 0
        ctx->packet_left = 0;
        *stored = kept;  // the bytes the file holds, for the object's account when it is dropped
        return 1;
    }
    ctx->packet_left -= len;
    *stored = len;
    return 0;
}

void complete_object(asf_context_t *ctx, asf_stream_t *st, xmedia_packet_t **out) {
    xmedia_packet_t *pkt = st->packet;
    pkt->pts = ctx->presentation_time == -1 ? -1 : static_cast<int64_t>(static_cast<uint32_t>(st->object_pts)) * 1000;
    if (st->ds_span > 1) asf_descramble(st, pkt);
    if (st->info.codec.type == kVideo && ctx->video_stream == nullptr) ctx->video_stream = st;
    *out = pkt;
    st->packet = nullptr;
}

// The stream table's answer without a call while the list is as the table
// knows it (every payload asks).
inline asf_stream_t *payload_stream(asf_context_t *ctx, int number) {
    const StreamTable &t = context_state(ctx)->streams;
    const asf_stream_t *head = ctx->streams;
    if (head == t.head && head != nullptr && ctx->stream_count == t.count && (head->flags & 0x7f) == t.head_number)
        return t.first[number & 0x7f];
    return stream_by_number(ctx, number);
}

}  // namespace

int64_t declared_object_size(asf_context_t *ctx, const asf_stream_t *st) {
    const ObjectBlock *b = block_of(ctx, st);
    return b != nullptr ? b->declared : st->packet->size;
}

int64_t assembly_limit(asf_context_t *ctx) {
    if (xmedia_io_length(ctx->io) <= 0) return kUnknownLengthLimit;
    AssemblyMemory &m = memory_of(ctx);
    if (!m.largest_known) {
        // Read once: the header does not change under the reader.
        m.largest_known = true;
        for (int n = 0; n < 128; ++n) {
            const asf_stream_t *st = stream_by_number(ctx, n);
            if (st != nullptr && st->has_ext_props != 0 && st->max_object_size > m.largest_declared)
                m.largest_declared = st->max_object_size;
        }
    }
    return std::min(std::max(2 * m.largest_declared, kAssemblyFloor), kAssemblyCeiling);
}

void assembly_memory_reset(asf_context_t *ctx) {
    AssemblyMemory &m = memory_of(ctx);
    m.held = 0;
    for (ObjectBlock &b : m.blocks) b = ObjectBlock();
}

int asf_read_payload_data(asf_context_t *ctx, xmedia_packet_t **out) {
    asf_stream_t *st = payload_stream(ctx, ctx->payload_stream);
    if (st == nullptr) {
        skip_lost_payload(ctx);
        return 2;
    }
    const bool compressed = ctx->replicated_length == 1;
    if (starts_object(ctx, st)) {
        // The rest of an object that began before asf_reset's new position
        // (a seek lands inside one): its start never comes, so it is passed
        // over, not given a block it could never complete.
        if (!compressed && ctx->object_offset != 0 && continuation_expected(ctx, asf_stream_id(st))) {
            skip_payload(ctx);
            return 0;
        }
        start_object(ctx, st);
    } else if (st->packet != nullptr && !fits_block(ctx, st)) drop_object(ctx, st);
    // The block grows to what this payload brings (a payload too long for
    // its packet is not read and needs no room).
    uint8_t *dest = nullptr;
    if (st->packet != nullptr) {
        const uint32_t offset = compressed ? 0 : ctx->object_offset;
        dest = ctx->payload_length <= ctx->packet_left ? destination(ctx, st, offset, ctx->payload_length)
                                                       : st->packet->data;
    }
    // No object under assembly: already handed out, lost, reset, or no room.
    if (dest == nullptr) {
        if (compressed && ctx->payload_length > ctx->packet_left) {
            count_payload_skipped(ctx, input_pos(ctx));
            return 1;
        }
        // The rest of an object that began before asf_reset's new position
        // is expected; any other continuation without its object is lost.
        if (continuation_expected(ctx, asf_stream_id(st))) skip_payload(ctx);
        else skip_lost_payload(ctx);
        return 0;
    }
    uint32_t stored = 0;
    uint32_t data = 0;
    int r = compressed ? read_compressed(ctx, dest, &stored, &data) : read_plain(ctx, dest, &stored);
    if (r != 0) {
        // Cut inside the payload: what came counts as received.
        if (stored <= static_cast<uint32_t>(st->object_left)) st->object_left -= static_cast<int>(stored);
        return r;
    }
    // More bytes than the object still expects: its payloads overlap, and
    // the count can no longer end at exactly 0.
    if (stored > static_cast<uint32_t>(st->object_left)) {
        count_payload_skipped(ctx, input_pos(ctx) - ctx->payload_length);  // where its data began
        drop_object(ctx, st);
        return 0;
    }
    st->object_left -= static_cast<int>(stored);
    memory_of(ctx).payload_bytes += stored;
    if (st->object_left != 0) return 0;
    if (!finish_block(ctx, st)) {
        drop_object(ctx, st);
        return 0;
    }
    // A compressed object holds the sub-payloads' data, not their length
    // bytes: its size says so, so that no unfilled bytes are handed out.
    if (compressed) st->packet->size = static_cast<int>(data);
    complete_object(ctx, st, out);
    return 0;
}

}  // namespace asfkit
