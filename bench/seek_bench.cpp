// Time and probes per asf_seek on a generated hour of video and audio whose
// bit rate changes tenfold between segments, so that the proportional
// estimate is off and the bisection has work to do. Each benchmark seeks a
// fixed spread of targets in turn, on the file with its Simple Index (once a
// video object has made the index usable) and on the same file without one.
//
// Counters: probes = average probes per seek; found = share of seeks that
// found an object within the window.
#include <benchmark/benchmark.h>

#include <asfkit/asf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asf/seek.h"
#include "support/timed_file.h"

namespace {

constexpr uint32_t kPrerollMs = 3000;
constexpr uint32_t kDurationMs = 3600 * 1000;
constexpr uint32_t kFrameMs = 250;          // 4 frames a second
constexpr uint32_t kKeyEveryMs = 2000;
constexpr uint32_t kSegmentMs = 6 * 60 * 1000;
constexpr uint32_t kSegmentFactor[] = {1, 1, 6, 1, 3, 10, 1, 2, 8, 1};
constexpr uint32_t kBaseFrameBytes = 1000;
constexpr uint32_t kAudioBytes = 600;
constexpr int kTargets = 64;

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

// The two files, written once to the temporary directory, opened and their
// headers parsed once (the parse prints a line per object behind the data),
// and removed at exit.
class BenchFiles {
public:
    // Null when the file cannot be opened or parsed.
    asf_context_t *context(bool with_index) {
        Opened &f = files_[with_index ? 1 : 0];
        if (f.path.empty()) open(f, with_index);
        return f.ctx;
    }
    ~BenchFiles() {
        for (Opened &f : files_) {
            asf_destroy(f.ctx);
            if (f.io != nullptr) asf_posix_io_close(f.io);
            if (!f.path.empty()) std::remove(f.path.c_str());
        }
    }

private:
    struct Opened {
        std::string path;
        xmedia_io_t *io = nullptr;
        asf_context_t *ctx = nullptr;
    };

    static void open(Opened &f, bool with_index) {
        f.path = write(with_index);
        f.io = asf_posix_io_open(f.path.c_str(), O_RDONLY);
        if (f.io == nullptr) return;
        f.ctx = asf_create(f.io, nullptr);
        if (f.ctx != nullptr) asf_set_diagnostics(f.ctx, nullptr, nullptr);  // keep the report clean
        if (f.ctx != nullptr && asf_parseheader(f.ctx) != 0) {
            asf_destroy(f.ctx);
            f.ctx = nullptr;
        }
        if (f.ctx != nullptr) read_first_video_object(f.ctx);
    }

    static std::string write(bool with_index) {
        std::string name = (std::filesystem::temp_directory_path() / "asfkit_seek_bench_XXXXXX").string();
        std::vector<char> templ(name.begin(), name.end());
        templ.push_back('\0');
        const int fd = mkstemp(templ.data());
        if (fd < 0) std::abort();
        close(fd);
        const fixture::Bytes bytes = fixture::build_timed_file(hour_of_media(with_index));
        std::ofstream out(templ.data(), std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return templ.data();
    }

    // Reads until a video object made the index usable (or the data ended).
    static void read_first_video_object(asf_context_t *ctx) {
        while (ctx->video_stream == nullptr) {
            xmedia_packet_t *pkt = nullptr;
            const int r = asf_parse(ctx, &pkt);
            asf_packet_unref(pkt);
            if (r == 1) break;
        }
    }

    Opened files_[2];
};

BenchFiles files;

// Targets spread over the file's pts range, in a fixed pseudo-random order.
std::vector<int64_t> targets(int64_t first_us, int64_t last_us) {
    std::vector<int64_t> out;
    uint32_t x = 12345;
    for (int i = 0; i < kTargets; ++i) {
        x = x * 1103515245u + 12345u;
        out.push_back(first_us + static_cast<int64_t>((x >> 8) % static_cast<uint32_t>((last_us - first_us) / 1000)) * 1000);
    }
    return out;
}

void run_seeks(benchmark::State &state, bool with_index, const std::vector<int64_t> &times) {
    asf_context_t *ctx = files.context(with_index);
    if (ctx == nullptr) {
        state.SkipWithError("the generated file does not open or parse");
        return;
    }
    int64_t probes = 0, found = 0, seeks = 0;
    size_t next = 0;
    for (auto _ : state) {
        int n = 0;
        const int r = asfkit::seek_with_probe_count(ctx, times[next], 0, &n);
        next = (next + 1) % times.size();
        probes += n;
        found += r == 0 ? 1 : 0;
        ++seeks;
    }
    state.counters["probes"] = benchmark::Counter(static_cast<double>(probes) / static_cast<double>(seeks));
    state.counters["found"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(seeks));
}

constexpr int64_t kFirstUs = int64_t{kPrerollMs} * 1000;
constexpr int64_t kLastUs = (int64_t{kPrerollMs} + kDurationMs) * 1000;

void BM_SeekInside(benchmark::State &state) {
    run_seeks(state, state.range(0) != 0, targets(kFirstUs, kLastUs));
}

// Targets behind the end: the search has to give up.
void BM_SeekPastEnd(benchmark::State &state) {
    run_seeks(state, state.range(0) != 0, targets(kLastUs + 10 * 1000000, kLastUs + 1000 * 1000000));
}

}  // namespace

BENCHMARK(BM_SeekInside)->ArgName("index")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeekPastEnd)->ArgName("index")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
