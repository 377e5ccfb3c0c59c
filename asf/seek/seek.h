// The time search behind asf_seek, kept apart from the packet reader so that
// its bounds, window and termination can be driven by any probe.
#ifndef ASFKIT_ASF_SEEK_H
#define ASFKIT_ASF_SEEK_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

// The first bounds lie this far on either side of the target (microseconds).
constexpr int64_t kSeekSpan = 600000000;
// A probe is accepted when its object's pts lies strictly closer than this.
constexpr int64_t kSeekWindow = 4000000;
// After the first probe one bound is the target, so the interval is at most
// kSeekSpan (< 2^30) wide and 30 more probes, each halving it, close it to 1.
// The cap also holds where the interval starts wider: when a file's times
// put the target past its own play duration.
constexpr int kSeekMaxProbes = 31;

// What one probe found after repositioning for its time.
struct SeekProbe {
    enum Kind {
        kObject,   // an object was completed; pts is its time (-1: none)
        kNothing,  // the reader ended (end of data, read failure) first
        kFailed,   // the stream could not be repositioned
    };
    Kind kind;
    int64_t pts;
};

using SeekProbeFn = SeekProbe (*)(void *state, int64_t probe_time);

struct SeekBounds {
    uint64_t lower;
    uint64_t upper;
};

struct SeekOutcome {
    bool found;          // the last probe was accepted
    int probes;          // probes made
    int64_t last_probe;  // time of the last probe
};

// lower = target - span (not below 0), upper = target + span (not above the
// play duration in microseconds). target must not be negative.
SeekBounds seek_initial_bounds(int64_t target, uint64_t duration_us);

// Bisects over probe times, the first being the target itself. A probe whose
// reader ended without an object counts as too late: its position lies
// behind every object it could have found.
SeekOutcome seek_search(int64_t target, uint64_t duration_us, SeekProbeFn probe, void *state);

// asf_seek, also telling the number of probes made (for measurements).
int seek_with_probe_count(asf_context_t *ctx, int64_t target, int direction, int *probes);

}  // namespace asfkit

#endif
