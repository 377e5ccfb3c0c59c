// The times read from the data (asf_start_time, asf_measured_duration): a
// result is kept in the context once found.
#ifndef ASFKIT_ASF_DATA_TIMES_H
#define ASFKIT_ASF_DATA_TIMES_H

#include <cstdint>

namespace asfkit {

// A member of ContextState: zero (nothing found yet) at creation.
struct DataTimes {
    bool start_found;
    int64_t start_ms;
    bool end_found;
    int64_t end_ms;
};

}  // namespace asfkit

#endif
