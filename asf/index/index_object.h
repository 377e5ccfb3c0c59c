// The Index Object: for equally spaced times, per indexed stream, the byte
// offset of the data packet where playback can start. Windows Media tools
// write one (for audio too) with an empty Simple Index beside it. The key
// seek takes its starting packets from it.
#ifndef ASFKIT_ASF_INDEX_OBJECT_H
#define ASFKIT_ASF_INDEX_OBJECT_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

// The first Index Object behind the data, as data packet numbers.
struct IndexObjectTable {
    uint32_t interval_ms;   // Index Entry Time Interval
    uint32_t columns;       // Index Specifiers kept
    uint16_t *streams;      // stream number of each column; owned
    uint32_t rows;          // entries per column kept
    uint32_t *packets;      // rows x columns, row-major; kNoPacket for none; owned
};

constexpr uint32_t kNoPacket = UINT32_MAX;

// The object's layout, all little-endian, behind its 24-byte header: Index
// Entry Time Interval (4, milliseconds), Index Specifiers Count (2), Index
// Blocks Count (4), the specifiers (Stream Number 2, Index Type 2 each),
// then the blocks: Index Entry Count (4), one Block Position (8) per
// specifier, then per entry one 4-byte offset per specifier. A position
// plus an offset counts bytes from the first data packet; an offset of
// kNoOffset names no packet.
namespace index_obj {
constexpr int64_t kFixed = 10;         // interval, specifiers count, blocks count
constexpr int64_t kSpecifier = 4;      // stream number, index type
constexpr int64_t kBlockFixed = 4;     // entry count
constexpr int64_t kPosition = 8;       // per specifier and block
constexpr int64_t kOffset = 4;         // per specifier and entry
constexpr uint32_t kMaxColumns = 128;  // one per stream number at most: more is no index the reader takes
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
}  // namespace index_obj

// Reads the Index Object whose header the stream stands behind, unless one
// was read already. Entries are bounded by the object, the file and what
// the file's time line can use; the entries declared and held go to the
// damage counters.
void read_index_object_table(asf_context_t *ctx, int64_t object_size);
void release_index_object_table(IndexObjectTable &t);

// The data packet where playback of stream `number` can start for a time
// (milliseconds from the first entry), from its column, else from the first
// column; -1 when the table has none.
int64_t index_object_packet(const asf_context_t *ctx, int number, int64_t time_ms);

}  // namespace asfkit

#endif
