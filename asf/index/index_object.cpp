// The Index Object (asf/index/index_object.h, which gives its layout).
#include "asf/index/index_object.h"

#include <asfkit/asf_facts.h>

#include <cstdio>

#include "asf/context_state.h"
#include "asf/index/index_bounds.h"
#include "xmedia/alloc.h"
#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

using index_obj::kBlockFixed;
using index_obj::kFixed;
using index_obj::kMaxColumns;
using index_obj::kOffset;
using index_obj::kPosition;
using index_obj::kSpecifier;
constexpr size_t kChunk = 4096;        // bytes per transfer

// Reads exactly n bytes; false on a short read.
bool read_exact(xmedia_io_t *io, uint8_t *buf, int64_t n) {
    return xmedia_io_read(io, buf, static_cast<int>(n)) == n;
}

}  // namespace

void release_index_object_table(IndexObjectTable &t) {
    mem_free(t.streams);
    mem_free(t.packets);
    t = IndexObjectTable{};
}

void read_index_object_table(asf_context_t *ctx, int64_t object_size) {
    IndexObjectTable &t = context_state(ctx)->index_object;
    if (t.packets != nullptr || ctx->max_packet_size == 0) return;
    xmedia_io_t *io = ctx->io;
    const int64_t start = xmedia_io_seek(io, 0, SEEK_CUR);
    const int64_t length = xmedia_io_length(io);
    if (start < 0 || length < start) return;
    // What the object holds and the file has of it.
    int64_t left = object_size - 24;
    if (left > length - start) left = length - start;
    // An object cut before the end of its specifiers declares nothing
    // readable: it is damaged where its bytes end.
    const int64_t held_end = start + (left > 0 ? left : 0);
    uint8_t fixed[kFixed];
    if (left < kFixed || !read_exact(io, fixed, kFixed)) {
        count_index_entries(ctx, 0, 0, held_end);
        return;
    }
    left -= kFixed;
    const uint32_t interval_ms = static_cast<uint32_t>(load_le(fixed, 4));
    const uint32_t declared_columns = static_cast<uint32_t>(load_le(fixed + 4, 2));
    const uint32_t blocks = static_cast<uint32_t>(load_le(fixed + 6, 4));
    if (declared_columns == 0 || declared_columns > kMaxColumns) return;
    if (declared_columns > left / kSpecifier) {
        count_index_entries(ctx, 0, 0, held_end);
        return;
    }
    const uint32_t columns = declared_columns;
    uint8_t buf[kChunk];
    MemPtr<uint16_t> streams(static_cast<uint16_t *>(mem_alloc(columns * sizeof(uint16_t))));
    if (!streams || !read_exact(io, buf, columns * kSpecifier)) return;
    left -= columns * kSpecifier;
    for (uint32_t c = 0; c < columns; ++c) streams.get()[c] = static_cast<uint16_t>(load_le(buf + c * kSpecifier, 2));

    // The entries kept: those of the first blocks up to what the time line
    // can use, every block's entries counted against what the file holds.
    const int64_t row_bytes = static_cast<int64_t>(columns) * kOffset;
    const uint32_t room =
        entries_the_time_can_use(ctx, static_cast<int64_t>(interval_ms) * 10000, kMaxIndexEntries / columns);
    uint32_t rows = 0;
    uint32_t capacity = 0;  // rows the block of packets has room for
    MemPtr<uint32_t> packets;
    uint64_t declared = 0, held = 0;
    int64_t cut_at = -1;
    for (uint32_t b = 0; b < blocks; ++b) {
        const int64_t block_at = xmedia_io_seek(io, 0, SEEK_CUR);
        if (left < kBlockFixed + columns * kPosition || !read_exact(io, buf, kBlockFixed)) {
            cut_at = block_at;
            break;
        }
        const uint32_t count = static_cast<uint32_t>(load_le(buf, 4));
        uint64_t base[kMaxColumns];
        if (!read_exact(io, buf, columns * kPosition)) break;
        for (uint32_t c = 0; c < columns; ++c) base[c] = load_le(buf + c * kPosition, 8);
        left -= kBlockFixed + columns * kPosition;
        const int64_t entries_at = block_at + kBlockFixed + columns * kPosition;
        const uint64_t fit = static_cast<uint64_t>(left / row_bytes);
        const uint32_t block_held = fit < count ? static_cast<uint32_t>(fit) : count;
        declared += count;
        held += block_held;
        if (block_held < count) cut_at = entries_at + static_cast<int64_t>(block_held) * row_bytes;
        // Rows of this block that are kept, read in chunks of whole rows.
        const uint32_t keep = block_held < room - rows ? block_held : room - rows;
        if (keep > 0) {
            // Room for the kept rows grows by doubling (up to what the time
            // line can use): an index of many one-entry blocks must not copy
            // every row kept so far once per block.
            if (rows + keep > capacity) {
                uint32_t want = capacity > room / 2 ? room : capacity * 2;
                if (want < rows + keep) want = rows + keep;
                auto *grown = static_cast<uint32_t *>(
                    mem_realloc(packets.get(), static_cast<size_t>(want) * columns * sizeof(uint32_t)));
                if (grown == nullptr) break;
                packets.release();
                packets.reset(grown);
                capacity = want;
            }
            uint32_t *grown = packets.get();
            const uint32_t rows_per_chunk = static_cast<uint32_t>(kChunk / row_bytes);
            uint32_t r = 0;
            while (r < keep) {
                const uint32_t n = keep - r < rows_per_chunk ? keep - r : rows_per_chunk;
                if (!read_exact(io, buf, n * row_bytes)) break;
                for (uint32_t k = 0; k < n; ++k) {
                    for (uint32_t c = 0; c < columns; ++c) {
                        const uint64_t offset = load_le(buf + (k * columns + c) * kOffset, 4);
                        const uint64_t packet = (base[c] + offset) / ctx->max_packet_size;
                        grown[(static_cast<size_t>(rows) + r + k) * columns + c] =
                            offset == index_obj::kNoOffset || packet >= kNoPacket ? kNoPacket : static_cast<uint32_t>(packet);
                    }
                }
                r += n;
            }
            rows += r;
            if (r < keep) break;  // a read failure inside what the file holds
        }
        // On to the next block past the rows not kept.
        left -= static_cast<int64_t>(block_held) * row_bytes;
        const int64_t next = entries_at + static_cast<int64_t>(block_held) * row_bytes;
        if (block_held < count || xmedia_io_seek(io, next, SEEK_SET) != next) break;
    }
    count_index_entries(ctx, declared, held, cut_at);
    if (rows == 0 || !packets) return;
    t.interval_ms = interval_ms;
    t.columns = columns;
    t.streams = streams.release();
    t.rows = rows;
    t.packets = packets.release();
}

int64_t index_object_packet(const asf_context_t *ctx, int number, int64_t time_ms) {
    const IndexObjectTable &t = context_state(ctx)->index_object;
    if (t.packets == nullptr || t.interval_ms == 0 || time_ms < 0) return -1;
    uint32_t column = 0;
    for (uint32_t c = 0; c < t.columns; ++c) {
        if (t.streams[c] == number) {
            column = c;
            break;
        }
    }
    uint64_t row = static_cast<uint64_t>(time_ms) / t.interval_ms;
    if (row >= t.rows) row = t.rows - 1;
    // An entry without a packet: the nearest earlier one that has one.
    for (;;) {
        const uint32_t p = t.packets[row * t.columns + column];
        if (p != kNoPacket) return p;
        if (row == 0) return -1;
        --row;
    }
}

}  // namespace asfkit

extern "C" {

int asf_index_object_stream_count(asf_context_t *ctx) {
    return ctx != nullptr ? static_cast<int>(asfkit::context_state(ctx)->index_object.columns) : 0;
}

int asf_index_object_stream(asf_context_t *ctx, int column) {
    if (column < 0 || column >= asf_index_object_stream_count(ctx)) return 0;
    return asfkit::context_state(ctx)->index_object.streams[column];
}

int64_t asf_index_object_interval_ms(asf_context_t *ctx) {
    return ctx != nullptr ? asfkit::context_state(ctx)->index_object.interval_ms : 0;
}

int64_t asf_index_object_entry_count(asf_context_t *ctx) {
    return ctx != nullptr ? asfkit::context_state(ctx)->index_object.rows : 0;
}

int64_t asf_index_object_packet(asf_context_t *ctx, int column, int64_t entry) {
    if (column < 0 || column >= asf_index_object_stream_count(ctx)) return -1;
    const asfkit::IndexObjectTable &t = asfkit::context_state(ctx)->index_object;
    if (entry < 0 || entry >= t.rows) return -1;
    const uint32_t p = t.packets[static_cast<size_t>(entry) * t.columns + static_cast<size_t>(column)];
    return p == asfkit::kNoPacket ? -1 : static_cast<int64_t>(p);
}

}  // extern "C"
