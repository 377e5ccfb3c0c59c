// Whole ASF files of timed media objects: a header with a video stream (1)
// and an audio stream (2), the objects packed in order into fixed-size data
// packets, and optionally a Simple Index of the video key frames. Seeking
// tests and the seek benchmark use it to know which object lies where.
//
//   fixture::TimedFile spec;
//   spec.objects = {{1, 3000, 4000, true}, {2, 3000, 300, false}, ...};
//   Bytes file = fixture::build_timed_file(spec);
#ifndef ASFKIT_TESTS_TIMED_FILE_H
#define ASFKIT_TESTS_TIMED_FILE_H

#include <cstdint>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

struct TimedObject {
    int stream;        // 1 video, 2 audio
    uint32_t pts_ms;   // presentation time, preroll included
    uint32_t size;     // bytes
    bool key;
};

struct TimedFile {
    uint32_t packet_size = 1024;
    uint64_t preroll_ms = 0;
    // 100-ns units; 0: the last object's time plus 100 ms.
    uint64_t play_duration = 0;
    bool with_index = false;
    uint64_t index_interval = 10000000;  // 100-ns units
    // Added to the Send Time of every packet that starts with a video
    // payload (a muxer that stamps video packets far ahead of their
    // objects' times).
    uint32_t video_send_offset_ms = 0;
    // Added to the stored Presentation Time of every video object, not to
    // the Send Times (a muxer that stamps only the video's times late).
    uint32_t video_pts_offset_ms = 0;
    std::vector<TimedObject> objects;    // in file order
};

// Where build_timed_file put things, for the checks of a test.
struct TimedLayout {
    int64_t data_offset = 0;               // first data packet
    std::vector<uint32_t> first_packet;    // per object: packet of its first payload
    std::vector<uint32_t> index;           // the Simple Index entries written
    uint64_t packets = 0;
};

Bytes build_timed_file(const TimedFile &spec, TimedLayout *layout = nullptr);

}  // namespace fixture

#endif
