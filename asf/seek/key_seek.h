// The key seek behind asf_seek_key: finds the key object of one stream
// nearest a time on the chosen side, by walking the payload headers of the
// data packets from a starting point that an index or a search over the
// packets' send times gives.
#ifndef ASFKIT_ASF_KEY_SEEK_H
#define ASFKIT_ASF_KEY_SEEK_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

struct KeySeekOutcome {
    int result;          // as asf_seek_key returns it
    int64_t packet;      // data packet holding the key object's first payload; -1 none
    int64_t pts_ms;      // the key object's stored presentation time; -1 none
    int stream;          // stream number sought; 0 when none could be chosen
    int transfers;       // reads made (for measurements)
};

// A packet's send time, as a search over the send times found it.
struct SendTimeMark {
    int64_t packet;
    int64_t send_ms;
};

// The marks a context keeps: later searches start between the two nearest.
constexpr int kSendTimeMarks = 128;

struct KeySeekState {
    // Whether the packets' send times count the preroll, as the first
    // packet tells on the first key seek: 0 not known yet, 1 they leave it
    // out (ffmpeg, GStreamer), 2 they count it.
    int send_line;
    // A packet was met whose send time its own objects' times contradict
    // (sent long after they are presented): the walks no longer stop at a
    // send time.
    bool send_contradicted;
    // The most the reader was expected to read from a key object's packet
    // on: the packet a seek takes for the key object's is filled as much
    // (0: one packet).
    int64_t key_read;
    // Send times the searches have read, by packet: a player seeks many
    // times, and each search narrows the next, as an index would.
    int marks;
    SendTimeMark mark[kSendTimeMarks];
};

// asf_seek_key with what it found; the reader is left as asf_seek_key leaves
// it, holding back what precedes the key in its packet (hold_back_until_key,
// asf/data/packet_parser.h).
KeySeekOutcome seek_key(asf_context_t *ctx, int64_t time_us, int stream, int direction);

}  // namespace asfkit

#endif
