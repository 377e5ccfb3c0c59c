// The Simple Index: for equally spaced presentation times, the number of the
// data packet from which playback can start. It is read from the objects
// behind the Data Object (or from a caller's block) and attached to a stream.
#include <asfkit/asf.h>

#include <cstdint>
#include <cstdio>

#include "asf/context_state.h"
#include "asf/diagnostics.h"
#include "asf/damage.h"
#include "asf/guids.h"
#include "asf/index/index_bounds.h"
#include "asf/index/index_object.h"
#include "asf/stream_table.h"
#include "asf/data/packet_parser.h"
#include "asf/data/packet_scan.h"
#include "xmedia/alloc.h"
#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

// Object header, File ID, time interval, maximum packet count, entry count.
constexpr int64_t kIndexFixed = 56;
constexpr int64_t kEntrySize = 6;  // Packet Number (4), Packet Count (2)

// The index tells where video playback can start, and seeking uses the index
// of the video stream: the first video stream without an index gets it, any
// other stream only when every video stream has one. The stream table keeps
// the walk for it linear over all index objects of a file.
asf_stream_t *index_target(asf_context_t *ctx) { return first_stream_without_index(ctx); }

// Entries that an object of object_size bytes, of which `available` bytes
// can be read, holds at most; never more than the Index Entries Count.
uint32_t entries_that_fit(uint32_t count, int64_t object_size, int64_t available) {
    int64_t room = object_size < available ? object_size : available;
    if (room < kIndexFixed) return 0;
    int64_t fit = (room - kIndexFixed) / kEntrySize;
    return fit < static_cast<int64_t>(count) ? static_cast<uint32_t>(fit) : count;
}

// The entry array; an empty index still gets a block, so that its stream
// counts as indexed.
uint32_t *new_entries(uint32_t n) {
    // Only a 32-bit size_t can fail this (counts of 2^30 and above).
    if (static_cast<uint64_t>(n) * sizeof(uint32_t) > static_cast<uint64_t>(SIZE_MAX)) return nullptr;
    return static_cast<uint32_t *>(mem_alloc(static_cast<size_t>(n) * sizeof(uint32_t)));
}

void attach(asf_stream_t *st, int64_t interval, uint32_t *entries, uint32_t n) {
    st->index_interval = interval;
    st->index_count = n;
    st->index = entries;
}

// Entries are read this many at a time, one transfer each (4092 bytes).
constexpr uint32_t kEntriesPerBlock = 682;
constexpr int64_t kUnitsPerMs = 10000;  // 100-nanosecond units

// ceil(duration / interval) + 1: the entries a time line of that length can
// use (one at time 0, one per interval begun). Muxers write one entry for
// each interval begun, and ffmpeg one more.
uint64_t entries_for(uint64_t duration, uint64_t interval) {
    const uint64_t whole = duration / interval;
    return whole + (duration % interval != 0 ? 1 : 0) + 1;
}

// How long the data runs, from the last data packet: its send time and
// duration (milliseconds, the preroll left out by the muxers we know) plus
// the preroll, in 100-nanosecond units; 0 when it cannot be told. Read only
// for an index longer than the play duration says: GStreamer stores a play
// duration without the media when it writes its header first.
uint64_t data_duration(asf_context_t *ctx) {
    const uint32_t size = ctx->max_packet_size;
    int64_t stop = data_end(ctx);
    const int64_t length = xmedia_io_length(ctx->io);
    if (length > 0 && length < stop) stop = length;
    if (size == 0 || stop <= ctx->data_offset) return 0;
    const int64_t last = (stop - ctx->data_offset - 1) / size;
    const int64_t pos = ctx->data_offset + last * size;
    uint8_t head[kPacketHeadBytes];
    const int64_t want = stop - pos < static_cast<int64_t>(sizeof head) ? stop - pos : sizeof head;
    if (xmedia_io_seek(ctx->io, pos, SEEK_SET) != pos) return 0;
    const int64_t got = xmedia_io_read(ctx->io, head, static_cast<int>(want));
    if (got <= 0) return 0;
    ScannedPacket pkt;
    scan_packet(head, static_cast<size_t>(got), &pkt);
    if (!pkt.parsed) return 0;
    const uint64_t ms = static_cast<uint64_t>(pkt.send_time) + pkt.duration +
                        (ctx->preroll > 0 && ctx->preroll < INT32_MAX ? static_cast<uint64_t>(ctx->preroll) : 0);
    return ms * kUnitsPerMs;
}

}  // namespace

// Entries beyond what the file's time line can use serve no seek. An
// interval of 0 makes every entry stand for time 0.
uint32_t entries_the_time_can_use(asf_context_t *ctx, int64_t interval, uint32_t n) {
    if (interval <= 0) return n < 1 ? n : 1;
    if (n > kMaxIndexEntries) n = kMaxIndexEntries;
    const uint64_t step = static_cast<uint64_t>(interval);
    const uint64_t play = ctx->play_duration > 0 ? static_cast<uint64_t>(ctx->play_duration) : 0;
    uint64_t cap = entries_for(play, step);
    if (cap >= n) return n;
    const int64_t here = xmedia_io_seek(ctx->io, 0, SEEK_CUR);
    const uint64_t data = data_duration(ctx);
    xmedia_io_seek(ctx->io, here, SEEK_SET);
    if (data > play) cap = entries_for(data, step);
    return cap < n ? static_cast<uint32_t>(cap) : n;
}

void count_index_entries(asf_context_t *ctx, uint64_t declared, uint64_t held, int64_t missing_at) {
    asf_damage_t *d = damage_counts(ctx);
    if (d == nullptr) return;
    d->index_entries_declared += static_cast<int64_t>(declared);
    d->index_entries_read += static_cast<int64_t>(held);
    if (held < declared || missing_at >= 0) note_damage(ctx, ASF_DAMAGE_INDEX, missing_at);
}

namespace {

// The rest of a Simple Index Object of object_size bytes from the stream,
// which stands behind its object header.
void read_index_object(asf_context_t *ctx, asf_stream_t *st, int64_t object_size) {
    xmedia_io_t *io = ctx->io;
    const int64_t object_at = xmedia_io_seek(io, 0, SEEK_CUR) - kObjectHeaderSize;
    const int64_t length = xmedia_io_length(io);
    xmedia_io_read(io, nullptr, 16);  // File ID
    int64_t interval = xmedia_io_le64(io);
    xmedia_io_le32(io);  // Maximum Packet Count
    uint32_t count = static_cast<uint32_t>(xmedia_io_le32(io));
    int64_t here = xmedia_io_seek(io, 0, SEEK_CUR);
    if (object_at < 0 || length < object_at + kIndexFixed || object_size < kIndexFixed) {
        // Cut before the end of its count (or too small to hold one): what
        // was read there is no count. The object is damaged where its
        // bytes end and declares nothing.
        int64_t end = length;
        if (object_at >= 0 && object_size >= 0 && object_size <= length - object_at) end = object_at + object_size;
        count_index_entries(ctx, 0, 0, end > 0 ? end : 0);
        count = 0;
    } else {
        // Entries lie inside the object and inside the file.
        const int64_t in_file = length - here + kIndexFixed;
        const uint32_t held = entries_that_fit(count, object_size, in_file);
        count_index_entries(ctx, count, held, held < count ? here + static_cast<int64_t>(held) * kEntrySize : -1);
        count = held;
    }
    const uint32_t held = count;
    const uint32_t n = entries_the_time_can_use(ctx, interval, held);
    uint32_t *entries = new_entries(n);
    if (entries == nullptr) return;
    uint8_t block[kEntriesPerBlock * kEntrySize];
    uint32_t i = 0;
    while (i < n) {
        const uint32_t want = n - i < kEntriesPerBlock ? n - i : kEntriesPerBlock;
        const int64_t got = xmedia_io_read(io, block, static_cast<int>(want * kEntrySize));
        const uint32_t whole = got > 0 ? static_cast<uint32_t>(got / kEntrySize) : 0;
        for (uint32_t k = 0; k < whole; ++k) entries[i + k] = static_cast<uint32_t>(load_le(block + k * kEntrySize, 4));
        i += whole;
        if (whole < want) break;
    }
    attach(st, interval, entries, i);
}

// A Simple Index Object at obj inside a caller's block, `available` bytes of
// which lie in the block. Its fixed fields must lie there; its entries are
// taken as far as both the block and the object hold them.
void take_index_block(asf_context_t *ctx, asf_stream_t *st, const uint8_t *obj, int64_t available) {
    if (available < kIndexFixed) return;
    int64_t object_size = static_cast<int64_t>(load_le(obj + 16, 8));
    int64_t interval = static_cast<int64_t>(load_le(obj + 40, 8));
    uint32_t count = static_cast<uint32_t>(load_le(obj + 52, 4));
    uint32_t n = entries_that_fit(count, object_size, available);
    uint32_t *entries = new_entries(n);
    if (entries == nullptr) return;
    for (uint32_t i = 0; i < n; ++i) entries[i] = static_cast<uint32_t>(load_le(obj + kIndexFixed + kEntrySize * i, 4));
    attach(st, interval, entries, n);
    diagnostic(ctx, DiagnosticStream::kErr, "Index Count: %d", static_cast<int>(st->index_count));
}

// The top-level objects behind the Data Object, each costing exactly its
// Object Size; every Simple Index Object among them is read.
void walk_trailer(asf_context_t *ctx) {
    xmedia_io_t *io = ctx->io;
    int64_t length = xmedia_io_length(io);
    if (length <= 0) return;  // a failed measurement gives no end to stop at
    // Unsigned: the positions stay defined whatever sizes the file claims.
    uint64_t p = static_cast<uint64_t>(asf_indexobject_offset(ctx));
    while (static_cast<uint64_t>(length) > p) {
        xmedia_io_seek(io, static_cast<int64_t>(p), SEEK_SET);
        asf_guid_t guid;
        asf_get_guid(io, &guid);
        int64_t size = xmedia_io_le64(io);
        if (size < kObjectHeaderSize) break;
        p += static_cast<uint64_t>(size);
        diagnostic(ctx, DiagnosticStream::kOut, "object_size %lld",
                   static_cast<long long>(p - static_cast<uint64_t>(ctx->data_offset)));
        if (guid_is(guid, ASF_Index_Object)) read_index_object_table(ctx, size);
        if (!guid_is(guid, ASF_Simple_Index_Object)) continue;
        asf_stream_t *st = index_target(ctx);
        if (st != nullptr) read_index_object(ctx, st, size);
    }
}

}  // namespace

}  // namespace asfkit

extern "C" {

int asf_parseheader(asf_context_t *ctx) {
    int64_t data_size = 0;
    int r = asf_parseheader_only(ctx, &data_size);
    if (r != 0) return r;
    if (xmedia_io_seekable(ctx->io) != 0) {
        // A broadcast file's placeholder size gives no end: nothing behind
        // the data can be found.
        if (asfkit::data_end_known(ctx)) {
            asfkit::walk_trailer(ctx);
            asfkit::context_state(ctx)->trailer.walked = true;
        }
        xmedia_io_seek(ctx->io, ctx->data_offset, SEEK_SET);
    }
    return 0;
}

int asf_read_indexes(asf_context_t *ctx) {
    if (ctx == nullptr || ctx->io == nullptr || xmedia_io_seekable(ctx->io) == 0) return 1;
    asfkit::TrailerState &trailer = asfkit::context_state(ctx)->trailer;
    if (trailer.walked) return 0;
    if (!asfkit::data_end_known(ctx)) return 1;
    // The reader goes on where it stood, with the flag of its own last
    // transfer.
    xmedia_io_t *io = ctx->io;
    const int64_t here = xmedia_io_seek(io, 0, SEEK_CUR);
    const int error = io->error;
    asfkit::walk_trailer(ctx);
    trailer.walked = true;
    xmedia_io_seek(io, here, SEEK_SET);
    io->error = error;
    return 0;
}

void asf_readindex(asf_context_t *ctx) {
    asf_stream_t *st = asfkit::index_target(ctx);
    if (st == nullptr) return;
    // The entries are bounded by the object's size, which stands in the 8
    // bytes just read.
    xmedia_io_t *io = ctx->io;
    if (xmedia_io_seekable(io) == 0) return;
    xmedia_io_read(io, nullptr, -8);
    int64_t size = xmedia_io_le64(io);
    asfkit::read_index_object(ctx, st, size);
}

void asf_set_index(asf_context_t *ctx, const void *block, int length) {
    asf_stream_t *st = asfkit::index_target(ctx);
    if (st == nullptr || block == nullptr) return;
    const auto *b = static_cast<const uint8_t *>(block);
    const int64_t len = length;
    for (int64_t o = 0; len - o >= asfkit::kObjectHeaderSize;) {
        asf_guid_t guid;
        asfkit::asf_guid_copy(b + o, &guid);
        int64_t size = static_cast<int64_t>(asfkit::load_le(b + o + 16, 8));
        if (asfkit::guid_is(guid, ASF_Simple_Index_Object)) {
            asfkit::take_index_block(ctx, st, b + o, len - o);
            return;
        }
        if (size < asfkit::kObjectHeaderSize || size >= len - o) return;
        o += size;
    }
}

int asf_indexobject_count(asf_context_t *ctx) {
    const asf_stream_t *v = ctx->video_stream;
    if (v == nullptr || v->index_count <= 1) return 0;
    return static_cast<int>(v->index_count);
}

void asf_printindex(asf_context_t *ctx, FILE *out) {
    const asf_stream_t *v = ctx->video_stream;
    if (v == nullptr || v->index_count == 0 || v->index == nullptr) return;
    std::fprintf(out, "Index count: %d\n", static_cast<int>(v->index_count));
    for (uint32_t i = 0; i < v->index_count; ++i) {
        // Unsigned 32 × 32 bits fits in 64; the sum wraps rather than overflows.
        uint64_t offset = static_cast<uint64_t>(v->index[i]) * ctx->max_packet_size +
                          static_cast<uint64_t>(ctx->data_offset);
        std::fprintf(out, "%d(msec) - offset (%lld)\n", static_cast<int>(i), static_cast<long long>(offset));
    }
}

}  // extern "C"
