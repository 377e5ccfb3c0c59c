// Simple Index Objects for the repaired file: whether a file's own one still
// fits the repaired data, and a new one from the key objects of a stream.
#ifndef ASFKIT_ASF_REPAIR_SIMPLE_INDEX_BUILDER_H
#define ASFKIT_ASF_REPAIR_SIMPLE_INDEX_BUILDER_H

#include <cstdint>

#include "asf/pod_vec.h"
#include "asf/repair/data_walk.h"

namespace asfkit {

// One entry a second: the interval ffmpeg and GStreamer write.
constexpr int64_t kIndexInterval = 10000000;

// True when the Simple Index Object (size bytes at obj) has an interval, a
// whole set of entries, and every entry names a kept packet where a key
// object of the stream starts.
bool simple_index_fits(const uint8_t *obj, int64_t size, uint8_t stream, const DataWalk &walk);

// True when every entry of the Simple Index Object names a kept packet (an
// index of a stream without key objects; empty ones included).
bool simple_index_names_kept_packets(const uint8_t *obj, int64_t size, const DataWalk &walk);

// Appends a Simple Index Object for the stream: entry i stands for i
// seconds on the time line of the stored presentation times and names the
// packet of the last key object presented at or before it (the first key
// object for the entries in front of it); entries run to the second at or
// after the latest object of any stream, as ffmpeg writes them. Returns the
// entry count, 0 when the stream has no key object (nothing appended), -1
// when memory ran out.
int64_t build_simple_index(uint8_t stream, const DataWalk &walk, const uint8_t file_id[16], ByteBuf &out);

}  // namespace asfkit

#endif
