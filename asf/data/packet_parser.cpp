// The data packet reader: walks the packets of the Data Object payload by
// payload and hands each payload to the assembly. No packet is buffered:
// every field is one read on the byte stream, every skip a relative seek,
// and the position inside a packet lives in the context between calls.
#include <asfkit/asf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "asf/damage.h"
#include "asf/guids.h"
#include "asf/context_state.h"
#include "asf/data/packet_input.h"
#include "asf/data/packet_layout.h"
#include "asf/data/packet_parser.h"
#include "asf/data/packet_resync.h"
#include "xmedia/alloc.h"
#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

constexpr int kBroadcastFlag = 0x01;
// What one call's resynchronisation scan passes at most without the packet
// grid (see resynchronise).
constexpr int64_t kStreamingScanBytes = int64_t{1} << 20;


// What a part of the packet consumed. A header that claims more than is left
// of the packet leaves nothing rather than wrapping the unsigned counter
// round to four gigabytes of phantom packet.
void consume(asf_context_t *ctx, uint32_t n) { ctx->packet_left = n > ctx->packet_left ? 0 : ctx->packet_left - n; }


bool at_data_end(const asf_context_t *ctx, int64_t p) { return p >= 0 && p >= data_end(ctx); }

// An acceptable flags byte and the error correction data behind it; the
// bytes it takes from the packet.
uint32_t take_error_correction(asf_context_t *ctx, int b) {
    if ((b & kErrorCorrectionPresent) == 0) return 1;
    const uint32_t taken = error_correction_bytes(static_cast<uint32_t>(b));
    if (taken > 1) input_skip(ctx, taken - 1);
    return taken;
}

// Without a Data Object size (a live recording) the reader runs on into the
// index objects behind the data; their GUID on a packet slot is where the
// data ends, not damage. Looked at only when a packet start was rejected there.
bool index_object_at(asf_context_t *ctx, int64_t at) {
    if (data_end_known(ctx) || at < 0) return false;
    window_leave(ctx);
    xmedia_io_t *io = ctx->io;
    const int64_t back = xmedia_io_seek(io, 0, SEEK_CUR);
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

// The bytes the scan below only counts (flags bytes it rejects), passed in
// the window at once, at most `most`: those it would read one by one from
// the window without a refill (window_ensure refills in front of the last
// kLongestErrorCorrection bytes), so that nothing but the speed changes.
int64_t pass_rejected_bytes(asf_context_t *ctx, int64_t most) {
    PacketWindow &w = window_of(ctx);
    if (!w.active || w.len - w.at <= kLongestErrorCorrection) return 0;
    const uint32_t room = w.len - w.at - (kLongestErrorCorrection - 1);
    const size_t stop = w.at + static_cast<size_t>(std::min<int64_t>(room, most));
    const size_t at = find_byte(w.data, w.at, stop, acceptable_first_bytes());
    const uint32_t passed = static_cast<uint32_t>(at - w.at);
    if (passed != 0) {
        w.at += passed;
        ctx->io->error = 0;  // every byte read from the window
    }
    return passed;
}

// A packet whose first byte is a rejected flags byte is damaged. The scan
// reads on byte by byte (the rejected bytes in the window passed at once).
// An acceptable byte met on the way is taken with its
// error correction data but not as a packet start: 17 of the 256 byte values
// pass the test, so inside damaged data it is far more often a data byte, and
// reading on from it would take media bytes for parsing information and
// payload headers. The scan ends at an acceptable byte marked opaque (the
// rest of that packet is skipped), at a read failure or the end of the file,
// and at the end of the data. When packets sit on the grid of the packet size
// (not streaming) it never leaves the packet it began in: every byte counts
// against that packet, and at its end the packet is passed over, so reading
// resumes at the next packet boundary.
//
// Without the grid (streaming) nothing but the data's end bounds a run of
// damaged bytes, so one call scans at most kStreamingScanBytes of it and then
// returns as after a passed-over packet; the next call goes on scanning from
// there; the run is counted once, as passed over and in the packet budget.
int resynchronise(asf_context_t *ctx) {
    xmedia_io_t *io = ctx->io;
    const bool on_grid = ctx->streaming == 0;
    const int64_t here = input_pos(ctx);
    const int64_t end = data_end(ctx);
    const int64_t to_data_end = here < 0 || end == INT64_MAX ? INT64_MAX : end > here ? end - here : 0;
    const int64_t to_packet_end = on_grid ? static_cast<int64_t>(ctx->packet_left) - 1 : kStreamingScanBytes;
    const int64_t budget = std::min(to_data_end, to_packet_end);
    int64_t moved = 0;      // bytes passed since the rejected first byte
    uint32_t accepted = 0;  // of those, acceptable flags bytes and their data
    while (moved < budget) {
        moved += pass_rejected_bytes(ctx, budget - moved);
        if (moved == budget) break;
        // Served from the window: the scan may pass many bytes.
        window_ensure(ctx, kLongestErrorCorrection);
        int b = input_byte(ctx);
        ++moved;
        if (io->error != 0) return kEcStop;
        if (!acceptable_flags(static_cast<uint32_t>(b))) continue;
        int len = (b & kErrorCorrectionPresent) != 0 ? (b & kErrorCorrectionLength) : 0;
        if (len > budget - moved) break;  // its data would run past the end
        if (len != 0) input_skip(ctx, len);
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
    if (on_grid) return kEcSkipPacket;
    scan_continues(ctx, true);
    return kEcScanPaused;
}

// Packets follow each other every max_packet_size bytes from the first one;
// a new packet starts at the next such boundary. A stream that cannot tell
// its position cannot be realigned.
int64_t realign(asf_context_t *ctx, int64_t p) {
    if (p < 0) return p;
    PacketWindow &w = window_of(ctx);
    if (p == w.grid_next && w.grid_size == ctx->max_packet_size && w.grid_first == ctx->data_offset) return p;
    uint64_t r = (static_cast<uint64_t>(p) - static_cast<uint64_t>(ctx->data_offset)) % ctx->max_packet_size;
    if (r == 0) return p;
    int64_t step = static_cast<int64_t>(ctx->max_packet_size - r);
    input_seek_cur(ctx, step);
    return p + step;
}

// Reads the extension data (R - 8 bytes) of a payload into the context: the
// inline store when it fits, else a fresh heap block of exactly that size.
// When that block cannot be had the bytes are skipped and replicated_heap
// stays null, which tells the assembly that this payload's extension data is
// lost.
void read_extension_data(asf_context_t *ctx, uint32_t len) {
    if (len <= kInlineReplicated) {
        input_read(ctx, ctx->replicated_data, len);
        return;
    }
    mem_free(ctx->replicated_heap);
    ctx->replicated_heap = mem_alloc(len);
    if (ctx->replicated_heap == nullptr) {
        input_skip(ctx, len);
        return;
    }
    input_read(ctx, ctx->replicated_heap, len);
}

// The same from the window, where the bytes are at hand.
void copy_extension_data(asf_context_t *ctx, const uint8_t *p, uint32_t len) {
    if (len <= kInlineReplicated) {
        std::memcpy(ctx->replicated_data, p, len);
        return;
    }
    mem_free(ctx->replicated_heap);
    ctx->replicated_heap = mem_alloc(len);
    if (ctx->replicated_heap != nullptr) std::memcpy(ctx->replicated_heap, p, len);
}

// The packet layout's cursor over the byte stream, field by field, for
// headers the window does not hold whole (the end of the file, a window that
// could not be had). A value that cannot be read is -1 (a byte 255), as the
// stream's own reads give it; the caller tests the stream's error flag.
class StreamCursor {
public:
    explicit StreamCursor(asf_context_t *ctx) : ctx_(ctx) {}
    uint32_t take(uint32_t width) {
        count_ += width;
        switch (width) {
        case 1: return static_cast<uint32_t>(input_byte(ctx_));
        case 2: return static_cast<uint32_t>(input_le16(ctx_));
        case 4: return static_cast<uint32_t>(input_le32(ctx_));
        default: return 0;
        }
    }
    uint32_t take_typed(uint32_t t) { return take(kFieldBytes[t & 3]); }
    void skip(uint32_t n) {
        count_ += n;
        if (n != 0) input_skip(ctx_, n);
    }
    void extension(uint32_t n) {
        count_ += n;
        read_extension_data(ctx_, n);
    }
    bool ok() const { return true; }
    uint32_t taken() const { return count_; }

private:
    asf_context_t *ctx_;
    uint32_t count_ = 0;
};

// The window's bytes at the reader's position when at least n are there.
inline const uint8_t *window_span(asf_context_t *ctx, uint32_t n) {
    const PacketWindow &w = window_of(ctx);
    return w.active && n <= w.len - w.at ? w.data + w.at : nullptr;
}

inline void window_advance(asf_context_t *ctx, uint32_t n) {
    window_of(ctx).at += n;
    ctx->io->error = 0;  // every read succeeded
}

// The parsing information as the context keeps it.
inline void store_parsing_info(asf_context_t *ctx, const ParsingInfo &pi) {
    ctx->length_type_flags = static_cast<uint8_t>(pi.length_type_flags);
    ctx->property_flags = static_cast<uint8_t>(pi.property_flags);
    ctx->packet_length = static_cast<int>(pi.packet_length);
    ctx->sequence = static_cast<int>(pi.sequence);
    ctx->padding_length = static_cast<int>(pi.padding_length);
}

// What a single payload fills: the packet up to the padding, less what was
// read in front of its header.
inline uint32_t single_payload_room(const asf_context_t *ctx) {
    uint32_t packet = ctx->packet_length != 0 ? static_cast<uint32_t>(ctx->packet_length) : ctx->max_packet_size;
    return packet - static_cast<uint32_t>(ctx->packet_used) - static_cast<uint32_t>(ctx->padding_length);
}

// The payload header as the context keeps it.
inline void store_payload_header(asf_context_t *ctx, const PayloadHeader &ph) {
    ctx->payload_stream = static_cast<uint8_t>(ph.stream());
    ctx->payload_key = ph.key() ? 1 : 0;
    ctx->object_number = static_cast<int>(ph.object_number);
    ctx->object_offset = ph.object_offset;
    ctx->replicated_length = ph.replicated_length;
    ctx->object_size = ph.object_size;
    ctx->presentation_time = static_cast<int>(ph.presentation_time);
    ctx->payload_length = ph.payload_length;
}

// A packet whose parsing information is rejected is passed over whole.
int parsing_info(asf_context_t *ctx, bool flags_read, int64_t start) {
    int r = asf_read_parsing_info(ctx, flags_read);
    if (r == 2) count_packet_skipped(ctx, start);
    return r;
}

// A new packet: its error correction part and parsing information. 0 when
// its payloads follow, 1 or 2 as asf_parse returns them, -1 when the rest of
// the packet is to be skipped, -2 when a scan over damage paused (the call
// ends without a packet end: the run is one packet however many calls it
// takes). A packet boundary at the end of the data is where the objects
// behind the data begin.
int start_packet(asf_context_t *ctx, int64_t p) {
    if (ctx->streaming == 0) {
        const int64_t start = realign(ctx, p);
        if (start != p && at_data_end(ctx, start)) return 1;  // p itself was tested by asf_parse
        p = start;
        PacketWindow &w = window_of(ctx);
        w.grid_next = p + ctx->max_packet_size;
        w.grid_size = ctx->max_packet_size;
        w.grid_first = ctx->data_offset;
    }
    window_fill(ctx);
    ctx->packet_left = ctx->max_packet_size;
    ctx->packet_used = 0;
    ctx->padding_length = 0;  // an opaque packet has no padding field
    switch (asf_read_error_correction(ctx)) {
    case kEcStop:
        return 1;
    case kEcSkipPacket:
        return -1;
    case kEcScanPaused:
        return -2;
    case kEcLengthTypeFlagsRead:
        return parsing_info(ctx, true, p);
    default:
        return parsing_info(ctx, false, p);
    }
}

// False (and *pkt released and cleared) for an object that the last key
// seek holds back.
bool admitted(asf_context_t *ctx, xmedia_packet_t **pkt) {
    KeyHold &k = context_state(ctx)->key_hold;
    if (k.stream == 0) return true;
    const asf_stream_t *st = asf_stream_from_packet(*pkt);
    if (st == nullptr || (st->flags & 0x7F) != k.stream) return true;
    if (asf_packet_pos(*pkt) >= k.key_pos) {
        k.stream = 0;
        return true;
    }
    asf_packet_unref(*pkt);
    *pkt = nullptr;
    return false;
}

// Payload after payload until one completes an object.
int read_payloads(asf_context_t *ctx, xmedia_packet_t **out) {
    while (ctx->payloads_left != 0) {
        ctx->payloads_left = static_cast<int8_t>(ctx->payloads_left - 1);
        if (asf_read_payload_header(ctx) == 2) {
            count_payload_skipped(ctx, input_pos(ctx));
            return 2;
        }
        if (ctx->io->error != 0) return 1;
        if (asf_read_payload_data(ctx, out) == 1) return 1;
        if (*out != nullptr && admitted(ctx, out)) break;
    }
    return 0;
}

// On to the end of the packet, past its padding and what was not
// read, unless packets follow each other back to back (streaming).
void end_packet(asf_context_t *ctx) {
    if (ctx->streaming != 0) {
        ctx->packet_left = 0;
    } else {
        if (ctx->padding_length != 0) input_skip(ctx, ctx->padding_length);
        int64_t rest = static_cast<int64_t>(ctx->packet_left) - ctx->padding_length;
        if (rest != 0) input_seek_cur(ctx, rest);
    }
    // The format declares the packet count of a broadcast file invalid. A
    // budget below 0 (none, as after asf_reset) never reaches 0 and is left
    // as it is, so that a count read as a huge value cannot overflow.
    if ((ctx->flags & kBroadcastFlag) == 0 && ctx->packets_left > 0) ctx->packets_left -= 1;
}

}  // namespace

void hold_back_until_key(asf_context_t *ctx, int stream, int64_t key_pos) {
    KeyHold &k = context_state(ctx)->key_hold;
    k.stream = stream;
    k.key_pos = key_pos;
}

void hold_back_clear(asf_context_t *ctx) { context_state(ctx)->key_hold.stream = 0; }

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
    int b = input_byte(ctx);
    const bool continued = scan_continues(ctx, false);
    if (io->error != 0) return kEcStop;
    if ((b & kErrorCorrectionPresent) == 0) {
        ctx->length_type_flags = static_cast<uint8_t>(b);
        return kEcLengthTypeFlagsRead;
    }
    if (first_byte_verdict(static_cast<uint32_t>(b)) == LayoutFault::kFirstByte) {
        const int64_t at = input_pos(ctx) - 1;
        // A live recording's data ends at the index behind it (ffmpeg
        // writing to a pipe puts its Simple Index on the next packet slot).
        if (!continued && index_object_at(ctx, at)) return kEcStop;
        // The rest of a run the last call's scan stopped in is not counted again.
        if (!continued) count_packet_skipped(ctx, at);
        return resynchronise(ctx);
    }
    uint32_t taken = take_error_correction(ctx, b);
    consume(ctx, taken);
    ctx->packet_used = static_cast<int>(taken);
    if ((b & kOpaqueData) == 0) return kEcParsingInfo;
    // An opaque packet is skipped unread. No muxer we know writes one, and
    // whatever it held is lost to the reader, so it counts as passed over.
    count_packet_skipped(ctx, input_pos(ctx) - static_cast<int64_t>(taken));
    return kEcSkipPacket;
}


namespace {

// The parsing information through a cursor, stored in the context; the
// bytes it took, or -1 when the packet is not acceptable.
template <class In>
inline int64_t parsing_info_through(asf_context_t *ctx, In &in, bool flags_read) {
    ParsingInfo pi;
    const LayoutFault fault = read_parsing_info(in, flags_read, ctx->length_type_flags, pi);
    store_parsing_info(ctx, pi);
    if (fault != LayoutFault::kNone) return -1;
    ctx->payloads_left = static_cast<int8_t>(pi.payloads);
    ctx->payload_length_type = static_cast<uint8_t>(pi.payload_length_type);
    return in.taken();
}

// Field by field, apart from the hot path.
__attribute__((noinline)) int64_t parsing_info_from_stream(asf_context_t *ctx, bool flags_read) {
    StreamCursor in(ctx);
    return parsing_info_through(ctx, in, flags_read);
}

// The payload header through a cursor, stored in the context: 0, or 2 when
// the payload does not fit its media object. A payload that runs past its
// packet is the assembly's to pass over.
template <class In>
inline int payload_header_through(asf_context_t *ctx, In &in) {
    ParsingInfo pi;
    pi.length_type_flags = ctx->length_type_flags;
    pi.property_flags = ctx->property_flags;
    pi.payload_length_type = ctx->payload_length_type;
    PayloadHeader ph;
    read_payload_header(in, pi, single_payload_room(ctx), ph);
    store_payload_header(ctx, ph);
    if (payload_verdict(ph, UINT64_MAX, nullptr) != LayoutFault::kNone) return 2;
    consume(ctx, ph.header_bytes);
    return 0;
}

__attribute__((noinline)) int payload_header_from_stream(asf_context_t *ctx) {
    StreamCursor in(ctx);
    return payload_header_through(ctx, in);
}

}  // namespace

int asf_read_parsing_info(asf_context_t *ctx, bool flags_read) {
    window_ensure(ctx, kLongestParsingInfo);
    int64_t count;
    if (const uint8_t *start = window_span(ctx, kLongestParsingInfo)) {
        WindowCursor in(start);
        count = parsing_info_through(ctx, in, flags_read);
        window_advance(ctx, in.taken());
    } else {
        count = parsing_info_from_stream(ctx, flags_read);
    }
    if (count < 0) return 2;
    // The count includes the Length Type Flags however they were read.
    count += flags_read ? 1 : 0;
    ctx->packet_used += static_cast<int>(count);
    consume(ctx, static_cast<uint32_t>(count));
    return 0;
}

int asf_read_payload_header(asf_context_t *ctx) {
    window_ensure(ctx, kLongestPayloadHeader);
    const uint8_t *start = window_span(ctx, kLongestPayloadHeader);
    if (start == nullptr) return payload_header_from_stream(ctx);
    WindowCursor in(start);
    const int r = payload_header_through(ctx, in);
    if (in.extension_data() != nullptr)
        copy_extension_data(ctx, in.extension_data(), ctx->replicated_length - kSizedReplicated);
    window_advance(ctx, in.taken());
    return r;
}

namespace {

// One call of asf_parse; its stops are counted by the caller.
int parse(asf_context_t *ctx, xmedia_packet_t **out) {
    xmedia_io_t *io = ctx->io;
    int64_t p = stream_position(io);
    window_check(ctx, p);
    if (ctx->packets_left == 0 || io->error != 0) return 1;
    // A damaged File Properties Object: no packet size, no packets.
    if (ctx->max_packet_size == 0) return 1;
    // The end is exclusive: what lies there is the object behind the data.
    if (at_data_end(ctx, p)) return 1;
    if (ctx->payloads_left == 0) {
        int r = start_packet(ctx, p);
        if (r > 0) return r;
        if (r == -2) return 0;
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
    asfkit::window_sync(ctx);
    if (r == 1) asfkit::count_reader_stop(ctx);
    asfkit::note_parse_result(ctx, r);
    return r;
}

}  // extern "C"
