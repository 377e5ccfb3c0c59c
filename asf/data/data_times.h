// The times read from the data (asf_start_time, asf_measured_duration): a
// result is kept in the context once found. Whether the data stopped early
// (asf_data_stopped_early) is noted by asf_parse at each call. The rule of
// how long an object plays is here too, for every measure of a duration
// from the objects (the library's and the repair's).
#ifndef ASFKIT_ASF_DATA_TIMES_H
#define ASFKIT_ASF_DATA_TIMES_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

// A member of ContextState: zero (nothing found yet) at creation.
struct DataTimes {
    bool start_found;
    int64_t start_ms;
    bool end_found;
    int64_t end_ms;
    bool stopped_early;  // the last asf_parse ended the data before its declared end
};

// What the header says of a stream's pace: how long its objects play.
struct StreamPace {
    int64_t frame_ms = 0;  // the Average Time Per Frame in ms; 0 when not stated
    int64_t bit_rate = 0;  // asf_stream_average_bitrate; 0 when unknown
    bool audio = false;
};

StreamPace stream_pace(asf_context_t *ctx, int number);

// The latest end among media objects, the measured duration: each object
// ends at its presentation time plus how long it plays, which is the
// stream's frame duration where the file states one; for audio its size
// over the stream's bit rate; else the step from the stream's previous
// object (0 for a stream's first). Times in ms; objects without a time
// (negative) are left out.
class LatestEnd {
public:
    LatestEnd() {
        for (int64_t &p : previous_pts_) p = -1;
    }
    // Returns how long the object plays (0 for one without a time).
    int64_t add(const StreamPace &pace, int number, int64_t pts, int64_t size);
    int64_t latest() const { return latest_; }  // -1 when no object had a time

private:
    int64_t previous_pts_[128];  // per stream number (7 bits)
    int64_t latest_ = -1;
};

// The play duration the header states, when asf_play_duration takes it
// (not a broadcast file, beyond the preroll); else -1: it is measured.
int64_t stated_play_duration(asf_context_t *ctx);

// asf_parse's note of each call's result: the stop of the data is judged
// where it happens (r == 1), anything else clears it.
void note_parse_result(asf_context_t *ctx, int r);

}  // namespace asfkit

#endif
