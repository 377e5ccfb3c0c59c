/*
 * Parses an existing Index Object in place, within its given size, and builds a replacement from
 * the media objects of a walk. Both parsers follow one layout: fixed fields, specifiers, then
 * blocks that each hold a row count, one 64-bit base position per column and rows of 32-bit
 * offsets. For a replacement, start() must come first, because it sets the stream-to-column map,
 * the interval and the row limit; object() then files each start packet under a time slot, and
 * write() turns the slots into rows once the walk is over.
 */
#include "asf/repair/index_object_builder.h"

#include <cstring>

#include "asf/guids.h"
#include "asf/index/index_object.h"
#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

using index_obj::kBlockFixed;
using index_obj::kFixed;
using index_obj::kNoOffset;
using index_obj::kOffset;
using index_obj::kPosition;
using index_obj::kSpecifier;

constexpr int64_t kHeader = kObjectHeaderSize;

}  // namespace

bool index_object_fits(const uint8_t *obj, int64_t size, uint32_t packet_size, int64_t kept) {
    // The reader's walk of the object: what it counts as declared and not
    // held is damage it reports, so such an object does not fit.
    if (size < kHeader + kFixed) return false;
    const uint32_t columns = static_cast<uint32_t>(load_le(obj + kHeader + 4, 2));
    const uint32_t blocks = static_cast<uint32_t>(load_le(obj + kHeader + 6, 4));
    // Leaves before any block is looked at, so the loops below can rely on at least one column and
    // a row size above zero.
    if (columns == 0 || columns > index_obj::kMaxColumns) return true;
    int64_t at = kHeader + kFixed;
    if (static_cast<int64_t>(columns) * kSpecifier > size - at) return false;
    at += static_cast<int64_t>(columns) * kSpecifier;
    const int64_t row_bytes = static_cast<int64_t>(columns) * kOffset;
    // An offset inside a packet names that packet, as the reader takes it.
    const uint64_t data_bytes = static_cast<uint64_t>(kept) * packet_size;
    for (uint32_t b = 0; b < blocks; ++b) {
        if (size - at < kBlockFixed + static_cast<int64_t>(columns) * kPosition) return false;
        const uint32_t count = static_cast<uint32_t>(load_le(obj + at, 4));
        const uint8_t *positions = obj + at + kBlockFixed;
        at += kBlockFixed + static_cast<int64_t>(columns) * kPosition;
        // Settles the whole block at once: when its rows fit, the offset reads below need no
        // bounds check of their own. With 100 bytes left and rows of 8 bytes, a count of 12 passes
        // and 13 fails.
        if (static_cast<uint64_t>((size - at) / row_bytes) < count) return false;
        for (uint32_t r = 0; r < count; ++r, at += row_bytes) {
            for (uint32_t c = 0; c < columns; ++c) {
                const uint32_t offset = static_cast<uint32_t>(load_le(obj + at + c * kOffset, 4));
                if (offset == kNoOffset) continue;
                const uint64_t base = load_le(positions + c * kPosition, 8);
                const uint64_t pos = base + offset;
                // The unsigned sum wraps when the base is near the 64-bit limit, which shows as a
                // result below the base. With 10 kept packets of 1000 bytes, position 9999 passes
                // and 10000 fails.
                if (pos < base || pos >= data_bytes) return false;
            }
        }
    }
    return true;
}

bool index_object_taken(const uint8_t *obj, int64_t size) {
    if (size < kHeader + kFixed) return false;
    const uint32_t columns = static_cast<uint32_t>(load_le(obj + kHeader + 4, 2));
    const uint32_t blocks = static_cast<uint32_t>(load_le(obj + kHeader + 6, 4));
    if (columns == 0 || columns > index_obj::kMaxColumns) return false;
    int64_t at = kHeader + kFixed + static_cast<int64_t>(columns) * kSpecifier;
    if (at > size) return false;
    const int64_t row_bytes = static_cast<int64_t>(columns) * kOffset;
    for (uint32_t b = 0; b < blocks; ++b) {
        if (size - at < kBlockFixed + static_cast<int64_t>(columns) * kPosition) return false;
        const uint32_t count = static_cast<uint32_t>(load_le(obj + at, 4));
        at += kBlockFixed + static_cast<int64_t>(columns) * kPosition;
        const int64_t held = (size - at) / row_bytes;
        // One whole row is enough, even if the block declares more than the object holds;
        // index_object_fits would turn such a block down.
        if (count > 0 && held > 0) return true;
        // Here either the count or the rows held is 0. An empty block passes on to the next one,
        // while a block that declares rows but holds none ends the search.
        if (held < count) return false;
        at += static_cast<int64_t>(count) * row_bytes;
    }
    return false;
}

bool IndexObjectEntries::start(const uint8_t *obj, int64_t size, const RepairStreams &streams, int64_t max_rows) {
    if (size < kHeader + kFixed) return false;
    const uint32_t interval = static_cast<uint32_t>(load_le(obj + kHeader, 4));
    const uint32_t columns = static_cast<uint32_t>(load_le(obj + kHeader + 4, 2));
    if (columns == 0 || columns > kMaxColumns || static_cast<int64_t>(columns) * kSpecifier > size - kHeader - kFixed)
        return false;
    std::memcpy(specifiers_, obj + kHeader + kFixed, static_cast<size_t>(columns) * kSpecifier);
    columns_ = columns;
    // An interval of 0 places no time on an entry: the one muxers write.
    interval_ms_ = interval > 0 ? interval : 1000;
    // At least one row, so that write() always has a block to emit.
    max_rows_ = max_rows > 0 ? max_rows : 1;
    for (int &c : column_) c = -1;
    for (uint32_t c = 0; c < columns; ++c) {
        const uint32_t number = static_cast<uint32_t>(load_le(specifiers_ + c * kSpecifier, 2));
        // A stream named twice: its first column gets the entries, the
        // other names none.
        owner_[c] = number < 128 && column_[number] < 0;
        if (owner_[c]) column_[number] = static_cast<int>(c);
        first_[c] = Start{-1, 0};
    }
    for (int n = 0; n < 128; ++n) every_object_[n] = !streams.video[n];
    return true;
}

bool IndexObjectEntries::object(uint8_t stream, int64_t pts_ms, bool key, int64_t first_packet) {
    const int c = column_of(stream);
    if (c < 0 || pts_ms < 0 || (!key && !every_object_[stream & 0x7F])) return true;
    // Updated ahead of the row limit check, so a stream whose objects all lie past the last row
    // still has a start to fall back on. On equal times the one that came first stays.
    Start &first = first_[c];
    if (first.pts < 0 || pts_ms < first.pts) first = Start{pts_ms, first_packet};
    // Rounds up, so an entry never names an object presented after it: at an interval of 1000, a
    // time of 2000 goes to slot 2 and 2001 to slot 3. Testing the remainder avoids adding to a
    // time that may be close to the 64-bit limit.
    const int64_t slot = pts_ms / interval_ms_ + (pts_ms % interval_ms_ != 0 ? 1 : 0);
    if (slot >= max_rows_) return true;  // no entry stands for it
    PodVec<Start> &slots = slots_[c];
    // Slots grow only as far as the times seen, with empty ones filling the gaps; the check above
    // bounds them by max_rows_.
    while (static_cast<int64_t>(slots.size()) <= slot) {
        if (!slots.push(Start{-1, 0})) {
            no_memory_ = true;
            return false;
        }
    }
    Start &s = slots[static_cast<size_t>(slot)];
    // An empty slot's -1 loses to any time. On equal times the later arrival wins, unlike first_.
    if (pts_ms >= s.pts) s = Start{pts_ms, first_packet};
    return true;
}

int64_t IndexObjectEntries::write(uint32_t packet_size, int64_t latest_pts_ms, ByteBuf &out) const {
    // Entries up to the first at or after the latest object, as the Simple
    // Index is built.
    int64_t rows = (latest_pts_ms > 0 ? (latest_pts_ms + interval_ms_ - 1) / interval_ms_ : 0) + 1;
    if (rows > max_rows_) rows = max_rows_;
    const size_t start = out.size();
    out.append(asf_guids[ASF_Index_Object].guid.bytes, 16);
    out.le(0, 8);  // Object Size, set below
    out.le(interval_ms_, 4);
    out.le(columns_, 2);
    const size_t blocks_at = out.size();
    out.le(0, 4);  // Index Blocks Count, set below
    out.append(specifiers_, static_cast<size_t>(columns_) * kSpecifier);
    // A block holds 32-bit offsets from its positions: a new one starts
    // where an entry lies 4 GiB or more past them (or before them).
    Start best[kMaxColumns];
    // Carried from row to row: a row whose slot is empty repeats the latest start before it, and
    // rows ahead of a stream's first filled slot use first_.
    for (uint32_t c = 0; c < columns_; ++c) best[c] = Start{-1, 0};
    uint64_t base[kMaxColumns] = {};
    uint32_t blocks = 0;
    size_t count_at = 0;
    uint32_t in_block = 0;
    int64_t entries = 0;
    int64_t row_pos[kMaxColumns];
    for (int64_t r = 0; r < rows; ++r) {
        bool fits = blocks > 0;
        for (uint32_t c = 0; c < columns_; ++c) {
            const PodVec<Start> &slots = slots_[c];
            if (static_cast<size_t>(r) < slots.size() && slots[static_cast<size_t>(r)].pts >= 0)
                best[c] = slots[static_cast<size_t>(r)];
            const Start &s = best[c].pts >= 0 ? best[c] : first_[c];
            row_pos[c] = owner_[c] && s.pts >= 0 ? s.packet * static_cast<int64_t>(packet_size) : -1;
            // An offset equal to kNoOffset would read as no entry, so it needs a new block too.
            // The loop still runs through the remaining columns, because a new block takes its
            // bases from the complete row.
            if (row_pos[c] >= 0 && fits &&
                (static_cast<uint64_t>(row_pos[c]) < base[c] || static_cast<uint64_t>(row_pos[c]) - base[c] >= kNoOffset))
                fits = false;
        }
        if (!fits) {
            // A new block whose positions are this row's entries.
            if (blocks > 0) out.patch_le(count_at, in_block, 4);
            ++blocks;
            in_block = 0;
            count_at = out.size();
            out.le(0, 4);
            for (uint32_t c = 0; c < columns_; ++c) {
                // A base of 0 is never measured against: object() sets first_ along with any slot,
                // so a column without an entry in this row has none in any other.
                base[c] = row_pos[c] >= 0 ? static_cast<uint64_t>(row_pos[c]) : 0;
                out.le(base[c], 8);
            }
        }
        for (uint32_t c = 0; c < columns_; ++c)
            out.le(row_pos[c] >= 0 ? static_cast<uint64_t>(row_pos[c]) - base[c] : kNoOffset, 4);
        ++in_block;
        // Counts the whole row, the kNoOffset entries included.
        entries += columns_;
    }
    if (blocks > 0) out.patch_le(count_at, in_block, 4);
    out.patch_le(blocks_at, blocks, 4);
    // The size field follows the 16 GUID bytes, and it is measured from start because out may
    // already hold other data.
    out.patch_le(start + 16, out.size() - start, 8);
    return out.ok() ? entries : -1;
}

}  // namespace asfkit
