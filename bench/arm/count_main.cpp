// One demux of a file, for an instruction counter to measure (make bench's
// ARM figure, bench/arm_bench.sh, runs it under qemu with the counting
// plugin):
//   asfkit_count asfkit|libav FILE [OBJECTS]
// asfkit reads through its buffered file stream, libavformat at its leanest
// set-up: the same sides as the demux rows of asfkit_bench. OBJECTS limits
// the media objects read (0: open and the header alone, the baseline that
// is taken off). Prints the objects and bytes read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench.h"

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s asfkit|libav FILE [OBJECTS]\n", argv[0]);
        return 2;
    }
    const std::string side = argv[1], path = argv[2];
    const long long limit = argc == 4 ? std::strtoll(argv[3], nullptr, 10) : -1;
    bench::Demuxed d;
    if (side == "asfkit") {
        d = bench::asfkit_demux(path, bench::Stream::File, nullptr, limit);
    } else if (side == "libav") {
        if (!bench::libav_available()) {
            std::fprintf(stderr, "%s: built without libavformat\n", argv[0]);
            return 3;
        }
        d = bench::libav_demux(path, bench::Setup::Lean, limit);
    } else {
        std::fprintf(stderr, "%s: unknown side %s\n", argv[0], side.c_str());
        return 2;
    }
    if (!d.ok) {
        std::fprintf(stderr, "%s: %s could not read %s\n", argv[0], side.c_str(), path.c_str());
        return 1;
    }
    std::printf("%lld objects, %lld bytes\n", static_cast<long long>(d.packets), static_cast<long long>(d.bytes));
    return 0;
}
