// What the index readers share: how many entries a file's time line can use.
#ifndef ASFKIT_ASF_INDEX_BOUNDS_H
#define ASFKIT_ASF_INDEX_BOUNDS_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

// At most n of the entries spaced `interval` (100-nanosecond units) apart
// that the file's time line can use: ceil(duration / interval) + 1, the
// duration being the play duration or, when the data runs longer, how long
// it runs by its last packet. An interval of 0 or less: one entry. The
// stream is left where it was.
uint32_t entries_the_time_can_use(asf_context_t *ctx, int64_t interval, uint32_t n);

// Entries one index keeps at the most, whatever the time line says (a play
// duration is a value from the file, and a crafted one lets any count pass):
// 32 MiB of packet numbers, 97 days at the usual one-second interval.
constexpr uint32_t kMaxIndexEntries = uint32_t{1} << 23;

// Index entries an object declares against those the object and the file
// hold, for the damage counters; missing_at is where the object is cut
// short (the first entry not held, or the end of fields it cannot hold),
// -1 when it is whole.
void count_index_entries(asf_context_t *ctx, uint64_t declared, uint64_t held, int64_t missing_at);

// Whether the objects behind the Data Object were walked, by
// asf_parseheader or asf_read_indexes: the index objects are taken once.
struct TrailerState {
    bool walked;
};

}  // namespace asfkit

#endif
