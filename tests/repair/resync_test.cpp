// The data walk's scan over damage: the block search gives the plan the
// plain scan (every position in turn) gives, on files with runs of junk
// inserted, bytes lost, live recordings; and a hole of many gigabytes in a
// sparse file is passed without being read.
#include <asfkit/asfkit.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "asf/repair/repair_plan.h"
#include "support/memory_io.h"

namespace {

using testing_io::Bytes;

int64_t le(const Bytes &b, size_t at, int width) {
    int64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

void put_le(Bytes &b, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Everything the plan says: its report, and the repaired file's pieces and bytes.
struct Planned {
    int result = -1;
    asf_repair_report_t report{};
    Bytes repaired;
};

Planned plan(const Bytes &file, bool every_byte) {
    testing_io::MemoryIo io(file);
    asfkit::RepairPlan p;
    std::memset(&p.report, 0, sizeof p.report);  // compared whole, its padding too
    Planned out;
    std::memset(&out.report, 0, sizeof out.report);
    out.result = asfkit::plan_repair(io.io(), p, true, every_byte);
    out.report = p.report;
    for (const asfkit::RepairPiece &piece : p.pieces) {
        if (piece.fresh) {
            out.repaired.insert(out.repaired.end(), p.fresh.data() + piece.from, p.fresh.data() + piece.from + piece.length);
        } else if (piece.from + piece.length <= static_cast<int64_t>(file.size())) {
            out.repaired.insert(out.repaired.end(), file.begin() + piece.from, file.begin() + piece.from + piece.length);
        }
    }
    return out;
}

// Mutants of a file: a run inserted into its data (zeros, 0xFF, random
// bytes, bytes of its own packets, which make false starts), bytes lost,
// a run overwritten; some with the Data Object's size unstated (the walk
// then also looks for an index object behind the data).
std::vector<std::pair<std::string, Bytes>> mutants(const Bytes &file, uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::vector<std::pair<std::string, Bytes>> out;
    const size_t data = static_cast<size_t>(le(file, 16, 8)) + 50;
    for (int i = 0; i < count; ++i) {
        Bytes m = file;
        const size_t at = data + rng() % (file.size() - data);
        const size_t n = 1 + rng() % 5000;
        Bytes run;
        const int kind = static_cast<int>(rng() % 5);
        for (size_t k = 0; k < n; ++k) {
            switch (kind) {
            case 0: run.push_back(0); break;
            case 1: run.push_back(0xFF); break;
            case 2: run.push_back(static_cast<uint8_t>(rng())); break;
            default: run.push_back(file[data + (at - data + k * 7) % (file.size() - data)]); break;
            }
        }
        std::string what = "kind " + std::to_string(kind) + ", " + std::to_string(n) + " bytes at " + std::to_string(at);
        if (kind == 4) {
            m.erase(m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(std::min(at + n, m.size())));
            what += " lost";
        } else if (i % 3 == 0) {
            std::copy(run.begin(), run.begin() + static_cast<long>(std::min(n, m.size() - at)), m.begin() + static_cast<long>(at));
            what += " overwritten";
        } else {
            m.insert(m.begin() + static_cast<long>(at), run.begin(), run.end());
            what += " inserted";
        }
        if (i % 4 == 1) {
            put_le(m, static_cast<size_t>(le(file, 16, 8)) + 16, 0, 8);
            what += ", data size unstated";
        }
        out.emplace_back(what, m);
    }
    return out;
}

TEST(RepairScan, BlockSearchPlansAsThePlainScan) {
    uint32_t seed = 3;
    int scanned = 0;
    for (const char *name : {"ff_mp43_pcm8k_meta_p512.asf", "ff_wmv2_wmav2.asf", "ff_pipe_broadcast.asf",
                             "gst_remux_wmv2_wmav2.asf", "ff_wmav2_stereo44k.wma"}) {
        const Bytes file = testing_io::read_file(testing_io::corpus_path(name));
        for (const auto &m : mutants(file, seed++, 48)) {
            SCOPED_TRACE(std::string(name) + ": " + m.first);
            const Planned fast = plan(m.second, false);
            const Planned plain = plan(m.second, true);
            ASSERT_EQ(fast.result, plain.result);
            EXPECT_EQ(std::memcmp(&fast.report, &plain.report, sizeof fast.report), 0);
            EXPECT_EQ(fast.repaired, plain.repaired);
            if ((plain.report.found & ASF_REPAIR_JUNK) != 0) ++scanned;
        }
    }
    // Junk was passed over, not only whole packets removed.
    EXPECT_GT(scanned, 20);
}

// Bytes this process has read through system calls (its I/O accounting).
int64_t bytes_read() {
    FILE *f = std::fopen("/proc/self/io", "r");
    if (f == nullptr) return -1;
    char line[128];
    int64_t rchar = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "rchar: %lld", reinterpret_cast<long long *>(&rchar)) == 1) break;
    std::fclose(f);
    return rchar;
}

// A file whose data holds a hole of 20 GiB (a sparse file: nothing stored
// there, zeros read), stated by its Data Object or not, on the packet grid
// or off it: the repair removes it without reading it (a hole it cannot
// tell from stored zeros would be read: 20 GiB then, in tens of seconds).
TEST(RepairScan, HoleOfTwentyGibibytesIsPassedUnread) {
    const Bytes file = testing_io::read_file(testing_io::corpus_path("ff_mp43_pcm8k_meta_p512.asf"));
    const size_t header = static_cast<size_t>(le(file, 16, 8));
    const size_t packet = 512, cut = header + 50 + 100 * packet;
    testing_io::TempDir dir;
    const std::string path = dir.path("hole.asf");
    const int64_t gib20 = int64_t{20} << 30;
    struct Case {
        int64_t hole;
        bool stated;
    };
    for (const Case c : {Case{gib20, true}, Case{gib20 + 7, true}, Case{gib20 + 7, false}}) {
        SCOPED_TRACE(std::to_string(c.hole) + (c.stated ? ", stated" : ", unstated"));
        Bytes head(file.begin(), file.begin() + static_cast<long>(cut));
        put_le(head, header + 16, c.stated ? static_cast<uint64_t>(le(file, header + 16, 8) + c.hole) : 0, 8);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        const size_t tail = file.size() - cut;
        ASSERT_EQ(::pwrite(fd, file.data() + cut, tail, static_cast<off_t>(static_cast<int64_t>(cut) + c.hole)),
                  static_cast<ssize_t>(tail));
        // Whether the file system tells holes: else only the result is held.
        const off_t inside = static_cast<off_t>(cut + (1 << 20));
        const bool tells = ::lseek(fd, inside, SEEK_DATA) > inside;
        ::close(fd);
        if (!tells) std::printf("the file system does not tell holes: the hole is read\n");
        const int64_t before = bytes_read();
        asf_repair_report_t report;
        ASSERT_EQ(asf_repair_file(path.c_str(), nullptr, ASF_REPAIR_DRY_RUN, &report, nullptr, nullptr),
                  ASF_REPAIR_OK);
        const int64_t read = bytes_read() - before;
        EXPECT_EQ(report.packets_kept, 201);
        if (c.hole % static_cast<int64_t>(packet) == 0) {
            EXPECT_EQ(report.packets_removed, c.hole / static_cast<int64_t>(packet));
        } else {
            EXPECT_EQ(report.junk_bytes_removed, c.hole);
        }
        if (tells && before >= 0) {
            EXPECT_LT(read, int64_t{64} << 20) << "bytes read";
        }
    }
}

}  // namespace
