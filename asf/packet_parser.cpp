// The data packet reader: walks the packets of the Data Object payload by
// payload and hands each payload to the assembly. No packet is buffered:
// every field is one read on the byte stream, every skip a relative seek,
// and the position inside a packet lives in the context between calls.
#include <asfkit/asf.h>

#include <algorithm>
#include <cstdio>

#include "asf/damage.h"
#include "asf/guids.h"
#include "asf/key_seek.h"
#include "asf/packet_parser.h"
#include "xmedia/alloc.h"

namespace asfkit {

namespace {

constexpr int kErrorCorrectionPresent = 0x80;
constexpr int kOpaqueData = 0x10;
constexpr int kMultiplePayloads = 0x01;
constexpr int kBroadcastFlag = 0x01;

int length_type(int flags, int shift) { return (flags >> shift) & 3; }

// What a part of the packet consumed. A header that claims more than is left
// of the packet leaves nothing rather than wrapping the unsigned counter
// round to four gigabytes of phantom packet.
void consume(asf_context_t *ctx, uint32_t n) { ctx->packet_left = n > ctx->packet_left ? 0 : ctx->packet_left - n; }

int64_t position(xmedia_io_t *io) { return xmedia_io_seek(io, 0, SEEK_CUR); }

bool at_data_end(const asf_context_t *ctx, int64_t p) { return p >= 0 && p >= data_end(ctx); }

// The flags byte test of the error correction part: type 0 with the usual two
// bytes of data, another type without data, or the all-ones high nibble.
bool acceptable_flags(int b) {
    int len = b & 0x0F;
    int type = (b >> 5) & 3;
    return (type == 0 && len == 2) || (type != 0 && len == 0) || (len == 2 && (b & 0xF0) == 0xF0);
}

// An acceptable flags byte and the error correction data behind it; the
// bytes it takes from the packet.
uint32_t take_error_correction(xmedia_io_t *io, int b) {
    if ((b & kErrorCorrectionPresent) == 0) return 1;
    uint32_t len = static_cast<uint32_t>(b & 0x0F);
    if (len != 0) xmedia_io_read(io, nullptr, static_cast<int>(len));
    return len + 1;
}

// Without a Data Object size (a live recording) the reader runs on into the
// index objects behind the data; their GUID is where the data ends, not
// damage. Looked at only when a packet start was rejected there.
bool index_object_at(asf_context_t *ctx, int64_t at) {
    if (data_end_known(ctx) || at < 0) return false;
    xmedia_io_t *io = ctx->io;
    const int64_t back = position(io);
    const int error = io->error;
    asf_guid_t g;
    bool found = false;
    if (xmedia_io_seek(io, at, SEEK_SET) == at && xmedia_io_read(io, g.bytes, sizeof g.bytes) == sizeof g.bytes) {
        for (int row = ASF_Simple_Index_Object; row <= ASF_Timecode_Index_Object && !found; ++row)
            found = guid_is(g, row);
    }
    xmedia_io_seek(io, back, SEEK_SET);
    io->error = error;
    return found;
}

// A packet whose first byte is a rejected flags byte is damaged. The scan
// reads on byte by byte. An acceptable byte met on the way is taken with its
// error correction data but not as a packet start: 17 of the 256 byte values
// pass the test, so inside damaged data it is far more often a data byte, and
// reading on from it would take media bytes for parsing information and
// payload headers. The scan ends at an acceptable byte marked opaque (the
// rest of that packet is skipped), at a read failure or the end of the file,
// and at the end of the data. When packets sit on the grid of the packet size
// (not streaming) it never leaves the packet it began in: every byte counts
// against that packet, and at its end the packet is passed over, so reading
// resumes at the next packet boundary.
int resynchronise(asf_context_t *ctx) {
    xmedia_io_t *io = ctx->io;
    const bool on_grid = ctx->streaming == 0;
    const int64_t here = position(io);
    const int64_t end = data_end(ctx);
    const int64_t to_data_end = here < 0 || end == INT64_MAX ? INT64_MAX : end > here ? end - here : 0;
    const int64_t to_packet_end = on_grid ? static_cast<int64_t>(ctx->packet_left) - 1 : INT64_MAX;
    const int64_t budget = std::min(to_data_end, to_packet_end);
    int64_t moved = 0;      // bytes passed since the rejected first byte
    uint32_t accepted = 0;  // of those, acceptable flags bytes and their data
    while (moved < budget) {
        int b = xmedia_io_byte(io);
        ++moved;
        if (io->error != 0) return kEcStop;
        if (!acceptable_flags(b)) continue;
        int len = (b & kErrorCorrectionPresent) != 0 ? (b & 0x0F) : 0;
        if (len > budget - moved) break;  // its data would run past the end
        if (len != 0) xmedia_io_read(io, nullptr, len);
        moved += len;
        accepted += static_cast<uint32_t>(len + 1);
        if ((b & kOpaqueData) != 0) {
            // On the grid the whole run belongs to this packet, the rejected
            // first byte included.
            consume(ctx, on_grid ? static_cast<uint32_t>(moved + 1) : accepted);
            ctx->packet_used = len + 1;
            return kEcSkipPacket;
        }
    }
    if (to_data_end <= to_packet_end) return kEcStop;
    ctx->packet_left = 0;  // the whole packet has been passed
    return kEcSkipPacket;
}

// Packets follow each other every max_packet_size bytes from the first one;
// a new packet starts at the next such boundary. A stream that cannot tell
// its position cannot be realigned.
int64_t realign(asf_context_t *ctx, int64_t p) {
    if (p < 0) return p;
    uint64_t r = (static_cast<uint64_t>(p) - static_cast<uint64_t>(ctx->data_offset)) % ctx->max_packet_size;
    if (r == 0) return p;
    int64_t step = static_cast<int64_t>(ctx->max_packet_size - r);
    xmedia_io_seek(ctx->io, step, SEEK_CUR);
    return p + step;
}

// Reads the extension data (R - 8 bytes) of a payload into the context: the
// inline store when it fits, else a fresh heap block of exactly that size.
// When that block cannot be had the bytes are skipped and replicated_heap
// stays null, which tells the assembly that this payload's extension data is
// lost.
void read_extension_data(asf_context_t *ctx, uint32_t len) {
    xmedia_io_t *io = ctx->io;
    if (len <= kInlineReplicated) {
        xmedia_io_read(io, ctx->replicated_data, static_cast<int>(len));
        return;
    }
    mem_free(ctx->replicated_heap);
    ctx->replicated_heap = mem_alloc(len);
    if (ctx->replicated_heap == nullptr) {
        xmedia_io_read(io, nullptr, static_cast<int>(len));
        return;
    }
    xmedia_io_read(io, ctx->replicated_heap, static_cast<int>(len));
}

// Replicated data by its length R: 1 marks a compressed payload whose offset
// field holds the presentation time; up to 7 bytes carry nothing this reader
// uses; 8 and more start with the object size and presentation time.
void read_replicated_data(asf_context_t *ctx, int *count) {
    xmedia_io_t *io = ctx->io;
    uint32_t r = ctx->replicated_length;
    if (r == 1) {
        ctx->presentation_time = static_cast<int>(ctx->object_offset);
        ctx->object_offset = 0;
        ctx->object_size = 0;
        xmedia_io_byte(io);  // presentation time delta, not used
        *count += 1;
        return;
    }
    if (r <= 7) {
        if (r != 0) xmedia_io_read(io, nullptr, static_cast<int>(r));
        ctx->object_offset = 0;
        ctx->object_size = 0;
        *count += static_cast<int>(r);
        return;
    }
    ctx->object_size = static_cast<uint32_t>(xmedia_io_le32(io));
    ctx->presentation_time = xmedia_io_le32(io);
    if (r > 8) read_extension_data(ctx, r - 8);
    *count += static_cast<int>(r);
}

// A single payload fills its packet up to the padding.
uint32_t single_payload_length(const asf_context_t *ctx, int count) {
    uint32_t packet = ctx->packet_length != 0 ? static_cast<uint32_t>(ctx->packet_length) : ctx->max_packet_size;
    return packet - static_cast<uint32_t>(ctx->packet_used) - static_cast<uint32_t>(count) -
           static_cast<uint32_t>(ctx->padding_length);
}

// A packet whose parsing information is rejected is passed over whole.
int parsing_info(asf_context_t *ctx, bool flags_read, int64_t start) {
    int r = asf_read_parsing_info(ctx, flags_read);
    if (r == 2) count_packet_skipped(ctx, start);
    return r;
}

// A new packet: its error correction part and parsing information. 0 when
// its payloads follow, 1 or 2 as asf_parse returns them, -1 when the rest of
// the packet is to be skipped. A packet boundary at the end of the data is
// where the objects behind the data begin.
int start_packet(asf_context_t *ctx, int64_t p) {
    if (ctx->streaming == 0) {
        p = realign(ctx, p);
        if (at_data_end(ctx, p)) return 1;
    }
    ctx->packet_left = ctx->max_packet_size;
    ctx->packet_used = 0;
    ctx->padding_length = 0;  // an opaque packet has no padding field
    switch (asf_read_error_correction(ctx)) {
    case kEcStop:
        return 1;
    case kEcSkipPacket:
        return -1;
    case kEcLengthTypeFlagsRead:
        return parsing_info(ctx, true, p);
    default:
        return parsing_info(ctx, false, p);
    }
}

// Payload after payload until one completes an object.
int read_payloads(asf_context_t *ctx, xmedia_packet_t **out) {
    while (ctx->payloads_left != 0) {
        ctx->payloads_left = static_cast<int8_t>(ctx->payloads_left - 1);
        if (asf_read_payload_header(ctx) == 2) {
            count_payload_skipped(ctx, position(ctx->io));
            return 2;
        }
        if (ctx->io->error != 0) return 1;
        if (asf_read_payload_data(ctx, out) == 1) return 1;
        if (*out != nullptr && key_seek_admits(ctx, out)) break;
    }
    return 0;
}

// On to the end of the packet, past its padding and what was not
// read, unless packets follow each other back to back (streaming).
void end_packet(asf_context_t *ctx) {
    if (ctx->streaming != 0) {
        ctx->packet_left = 0;
    } else {
        if (ctx->padding_length != 0) xmedia_io_read(ctx->io, nullptr, ctx->padding_length);
        int64_t rest = static_cast<int64_t>(ctx->packet_left) - ctx->padding_length;
        if (rest != 0) xmedia_io_seek(ctx->io, rest, SEEK_CUR);
    }
    // The format declares the packet count of a broadcast file invalid. A
    // budget below 0 (none, as after asf_reset) never reaches 0 and is left
    // as it is, so that a count read as a huge value cannot overflow.
    if ((ctx->flags & kBroadcastFlag) == 0 && ctx->packets_left > 0) ctx->packets_left -= 1;
}

}  // namespace

int64_t data_end(const asf_context_t *ctx) {
    if (!data_end_known(ctx)) return INT64_MAX;
    // The Data Object's size is taken from the file unchecked: saturate
    // rather than overflow.
    const int64_t start = ctx->data_offset - kDataObjectHeaderSize;
    const int64_t size = ctx->data_size;
    if (size > 0 && start > INT64_MAX - size) return INT64_MAX;
    if (size < 0 && start < INT64_MIN - size) return INT64_MIN;
    return start + size;
}

bool data_end_known(const asf_context_t *ctx) {
    if (ctx->data_size == 0) return false;
    // A live recording stores 50 (a Data Object without packets) and the
    // format declares the size of a broadcast file invalid.
    return !(ctx->broadcast != 0 && ctx->data_size <= kDataObjectHeaderSize);
}

int64_t packet_budget(const asf_context_t *ctx) {
    if (ctx->broadcast != 0 && ctx->data_packets_count == 0) return -1;
    return ctx->data_packets_count;
}

int asf_read_sized_value(xmedia_io_t *io, int length_type, int *count) {
    switch (length_type) {
    case 1:
        *count += 1;
        return xmedia_io_byte(io);
    case 2:
        *count += 2;
        return xmedia_io_le16(io);
    case 3:
        *count += 4;
        return xmedia_io_le32(io);
    default:
        return 0;
    }
}

// A first byte with bit 7 clear has no error correction data in front of
// it: it is the Length Type Flags (what GStreamer writes). With bit 7 set it
// is the error correction flags byte, tested and resynchronised on.
int asf_read_error_correction(asf_context_t *ctx) {
    xmedia_io_t *io = ctx->io;
    int b = xmedia_io_byte(io);
    if (io->error != 0) return kEcStop;
    if ((b & kErrorCorrectionPresent) == 0) {
        ctx->length_type_flags = static_cast<uint8_t>(b);
        return kEcLengthTypeFlagsRead;
    }
    if (!acceptable_flags(b)) {
        const int64_t at = position(io) - 1;
        if (!index_object_at(ctx, at)) count_packet_skipped(ctx, at);
        return resynchronise(ctx);
    }
    uint32_t taken = take_error_correction(io, b);
    consume(ctx, taken);
    ctx->packet_used = static_cast<int>(taken);
    return (b & kOpaqueData) != 0 ? kEcSkipPacket : kEcParsingInfo;
}

int asf_read_parsing_info(asf_context_t *ctx, bool flags_read) {
    xmedia_io_t *io = ctx->io;
    int count = 2;
    if (!flags_read) ctx->length_type_flags = static_cast<uint8_t>(xmedia_io_byte(io));
    ctx->property_flags = static_cast<uint8_t>(xmedia_io_byte(io));
    const int ltf = ctx->length_type_flags;
    ctx->packet_length = asf_read_sized_value(io, length_type(ltf, 5), &count);
    ctx->sequence = asf_read_sized_value(io, length_type(ltf, 1), &count);
    ctx->padding_length = asf_read_sized_value(io, length_type(ltf, 3), &count);
    // Replicated data lengths other than one byte and sequence numbers are
    // not supported.
    if ((ctx->property_flags & 3) != 1 || ctx->sequence != 0) return 2;
    xmedia_io_le32(io);  // Send Time
    xmedia_io_le16(io);  // Duration
    count += 6;
    if ((ltf & kMultiplePayloads) != 0) {
        int payload_flags = xmedia_io_byte(io);
        count += 1;
        ctx->payloads_left = static_cast<int8_t>(payload_flags & 0x3F);
        ctx->payload_length_type = static_cast<uint8_t>(payload_flags >> 6);
    } else {
        ctx->payloads_left = 1;
        ctx->payload_length_type = 0;
    }
    ctx->packet_used += count;
    consume(ctx, static_cast<uint32_t>(count));
    return 0;
}

int asf_read_payload_header(asf_context_t *ctx) {
    xmedia_io_t *io = ctx->io;
    int count = 1;
    int b = xmedia_io_byte(io);
    ctx->payload_stream = static_cast<uint8_t>(b & 0x7F);
    ctx->payload_key = static_cast<uint8_t>((b >> 7) & 1);
    const int pf = ctx->property_flags;
    ctx->object_number = asf_read_sized_value(io, length_type(pf, 4), &count);
    ctx->object_offset = static_cast<uint32_t>(asf_read_sized_value(io, length_type(pf, 2), &count));
    ctx->replicated_length = static_cast<uint32_t>(asf_read_sized_value(io, length_type(pf, 0), &count));
    ctx->presentation_time = -1;
    ctx->payload_length = 0;
    read_replicated_data(ctx, &count);
    if ((ctx->length_type_flags & kMultiplePayloads) != 0)
        ctx->payload_length = static_cast<uint32_t>(asf_read_sized_value(io, ctx->payload_length_type, &count));
    else
        ctx->payload_length = single_payload_length(ctx, count);
    if (ctx->object_size == 0) ctx->object_size = ctx->payload_length;
    // In 64 bits: a 32-bit sum could wrap round and pass.
    if (static_cast<uint64_t>(ctx->object_offset) + ctx->payload_length > ctx->object_size) return 2;
    consume(ctx, static_cast<uint32_t>(count));
    return 0;
}

namespace {

// One call of asf_parse; its stops are counted by the caller.
int parse(asf_context_t *ctx, xmedia_packet_t **out) {
    xmedia_io_t *io = ctx->io;
    int64_t p = position(io);
    if (ctx->packets_left == 0 || io->error != 0) return 1;
    // A damaged File Properties Object: no packet size, no packets.
    if (ctx->max_packet_size == 0) return 1;
    // The end is exclusive: what lies there is the object behind the data.
    if (at_data_end(ctx, p)) return 1;
    if (ctx->payloads_left == 0) {
        int r = start_packet(ctx, p);
        if (r > 0) return r;
        if (r < 0) {
            end_packet(ctx);
            return 0;
        }
    }
    int r = read_payloads(ctx, out);
    if (r != 0) return r;
    if (ctx->payloads_left != 0) return 0;
    end_packet(ctx);
    return 0;
}

}  // namespace

}  // namespace asfkit

extern "C" {

int asf_parse(asf_context_t *ctx, xmedia_packet_t **out) {
    int r = asfkit::parse(ctx, out);
    if (r == 1) asfkit::count_reader_stop(ctx);
    return r;
}

}  // extern "C"
