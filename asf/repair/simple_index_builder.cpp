#include "asf/repair/simple_index_builder.h"

#include <algorithm>

#include "asf/guids.h"
#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

// Object header, File ID, interval, Maximum Packet Count, Index Entries
// Count; then 6 bytes per entry (Packet Number, Packet Count).
constexpr int64_t kFixedPart = 56;
constexpr int64_t kEntryBytes = 6;

bool key_starts_at(const DataWalk &walk, uint8_t stream, int64_t packet) {
    const KeyStart *first = walk.key_starts.begin();
    const KeyStart *last = walk.key_starts.end();
    const KeyStart *at =
        std::lower_bound(first, last, packet, [](const KeyStart &k, int64_t p) { return k.packet < p; });
    for (; at != last && at->packet == packet; ++at)
        if (at->stream == stream) return true;
    return false;
}

}  // namespace

bool simple_index_fits(const uint8_t *obj, int64_t size, uint8_t stream, const DataWalk &walk) {
    if (size < kFixedPart) return false;
    const int64_t interval = static_cast<int64_t>(load_le(obj + 40, 8));
    const int64_t count = static_cast<int64_t>(load_le(obj + 52, 4));
    if (interval <= 0 || count > (size - kFixedPart) / kEntryBytes) return false;
    if (count == 0) return false;  // a stream with key objects has something to index
    for (int64_t i = 0; i < count; ++i) {
        const int64_t packet = static_cast<int64_t>(load_le(obj + kFixedPart + i * kEntryBytes, 4));
        if (packet >= walk.kept || !key_starts_at(walk, stream, packet)) return false;
    }
    return true;
}

bool simple_index_names_kept_packets(const uint8_t *obj, int64_t size, const DataWalk &walk) {
    if (size < kFixedPart) return false;
    const int64_t count = static_cast<int64_t>(load_le(obj + 52, 4));
    if (count > (size - kFixedPart) / kEntryBytes) return false;
    for (int64_t i = 0; i < count; ++i)
        if (static_cast<int64_t>(load_le(obj + kFixedPart + i * kEntryBytes, 4)) >= walk.kept) return false;
    return true;
}

int64_t build_simple_index(uint8_t stream, const DataWalk &walk, const uint8_t file_id[16], ByteBuf &out) {
    PodVec<KeyObject> keys;
    for (const KeyObject &k : walk.keys)
        if (k.stream == stream && !keys.push(k)) return -1;
    if (keys.empty()) return 0;
    if (!stable_sort(keys, [](const KeyObject &a, const KeyObject &b) { return a.pts_ms < b.pts_ms; })) return -1;
    // An entry at or after the latest object, so that the last key object
    // has its entry. A crafted time far beyond the data (35 days in a
    // file of seconds) must not make the index larger than the data.
    int64_t count = (walk.latest_pts + 999) / 1000 + 1;
    const int64_t bound = 64 * walk.kept + 64;
    if (count > bound) count = bound;
    if (count > (INT32_MAX - kFixedPart) / kEntryBytes) count = (INT32_MAX - kFixedPart) / kEntryBytes;
    const size_t start = out.size();
    const asf_guid_t &guid = asf_guids[ASF_Simple_Index_Object].guid;
    out.append(guid.bytes, 16);
    out.le(static_cast<uint64_t>(kFixedPart + count * kEntryBytes), 8);
    out.append(file_id, 16);
    out.le(kIndexInterval, 8);
    out.le(0, 4);  // Maximum Packet Count, patched below
    out.le(static_cast<uint64_t>(count), 4);
    size_t k = 0;
    uint32_t max_count = 0;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t t = i * 1000;
        while (k + 1 < keys.size() && keys[k + 1].pts_ms <= t) ++k;
        const KeyObject &key = keys[k];
        int64_t span = key.last_packet - key.first_packet + 1;
        const uint32_t packets = span > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(span);
        if (packets > max_count) max_count = packets;
        out.le(static_cast<uint64_t>(key.first_packet), 4);
        out.le(packets, 2);
    }
    out.patch_le(start + 48, max_count, 4);
    return out.ok() ? count : -1;
}

}  // namespace asfkit
