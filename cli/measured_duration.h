// A duration measured from the data, for a file whose header states none
// that can be used (a live recording's placeholder, a play duration not
// above the preroll): the latest end time among the media objects of the
// last data packets.
#ifndef ASFKIT_CLI_MEASURED_DURATION_H
#define ASFKIT_CLI_MEASURED_DURATION_H

#include <cstdint>

#include "asf_file.h"

namespace cli {

// Milliseconds on the time line of asf_packet_pts (the preroll excluded), or
// -1 when nothing could be measured (no packet grid, a stream that cannot
// seek, no object found near the end). Reads a bounded tail of the data and
// leaves the reader there: call it after everything else that reads packets,
// and take the damage counters before it (starting inside the data passes
// over the pieces of objects begun earlier).
int64_t measure_duration_ms(const AsfFile &file);

}  // namespace cli

#endif
