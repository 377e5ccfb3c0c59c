// The seek inputs whose bit rate lies to the estimate: an hour of video and
// audio whose bit rate changes tenfold between segments, so that a position
// estimated from the file's average is far off and the search has to work;
// once with a Simple Index, once without. Written by the library's own test
// fixture writer, since no muxer at hand writes such a file.
#include <fstream>

#include "bench.h"
#include "support/timed_file.h"

namespace bench {

namespace {

constexpr uint32_t kPrerollMs = 3000;
constexpr uint32_t kDurationMs = 3600 * 1000;
constexpr uint32_t kFrameMs = 250;  // 4 frames a second
constexpr uint32_t kKeyEveryMs = 2000;
constexpr uint32_t kSegmentMs = 6 * 60 * 1000;
constexpr uint32_t kSegmentFactor[] = {1, 1, 6, 1, 3, 10, 1, 2, 8, 1};
constexpr uint32_t kBaseFrameBytes = 1000;
constexpr uint32_t kAudioBytes = 600;

fixture::TimedFile hour_of_media(bool with_index) {
    fixture::TimedFile spec;
    spec.packet_size = 4096;
    spec.preroll_ms = kPrerollMs;
    spec.with_index = with_index;
    for (uint32_t ms = 0; ms < kDurationMs; ms += kFrameMs) {
        const uint32_t factor = kSegmentFactor[ms / kSegmentMs % (sizeof kSegmentFactor / sizeof *kSegmentFactor)];
        const bool key = ms % kKeyEveryMs == 0;
        spec.objects.push_back({1, kPrerollMs + ms, kBaseFrameBytes * factor * (key ? 4 : 1), key});
        spec.objects.push_back({2, kPrerollMs + ms, kAudioBytes, false});
    }
    return spec;
}

bool write_once(const std::string &path, bool with_index) {
    if (std::ifstream(path).good()) return true;
    const fixture::Bytes bytes = fixture::build_timed_file(hour_of_media(with_index));
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    return std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace

bool write_hour_files(const std::string &dir) {
    return write_once(dir + "/hour.asf", true) && write_once(dir + "/hour-noindex.asf", false);
}

}  // namespace bench
