// make bench: asfkit side by side with libavformat and with the cost of
// reading the file, in one process, on files ffmpeg wrote
// (bench/make_inputs.sh). Every work is measured in rounds; in each round
// every side runs once, the order rotating from round to round, so that a
// drift of the machine's speed falls on all sides alike; a side's figure is
// the median of its rounds. Prints one table with the ratios and the targets
// the figures are held to, and writes the same as JSON.
//
//   asfkit_bench --inputs DIR --tool ASFKIT [--ffprobe PATH] [--json FILE]
//                [--rounds N] [--only demux,header,seek,edit,repair,check,memory,cost,checksum]
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "asf/edit/checksum.h"
#include "bench.h"
#include "report.h"

#ifdef ASFKIT_BENCH_ZLIB
#include <zlib.h>
#endif

namespace bench {
namespace {

// libavformat as a player that knows the container calls it (bench.h).
const char *const kLean = "libavformat lean";

// Values parsed by main, which refuses to start without inputs and tool or with fewer than one
// round. Bench keeps its own copy. An empty json means that no JSON file is written.
struct Options {
    std::string inputs;
    std::string tool;
    std::string ffprobe = "ffprobe";
    std::string json;
    int rounds = 5;
    std::string only;  // empty: every work
    bool wants(const char *work) const { return only.empty() || only.find(work) != std::string::npos; }
};

// name is a borrowed pointer to a string literal and is not owned here. size is -1 when the file
// cannot be opened, so a test for size <= 0 covers both a missing file and an empty one.
struct Input {
    const char *name;
    std::string path;
    int64_t size = 0;
};

// A side of one work: a label and the run of one unit (a demux, N opens, a
// round of seeks); false when it failed.
struct Side {
    // The default constructor lets edit() size its vector of sides first and fill the labels in by
    // index. The other constructor takes a label and a lambda from a braced list.
    Side() = default;
    Side(std::string l, std::function<bool()> r) : label(std::move(l)), run(std::move(r)) {}
    std::string label;
    std::function<bool()> run;
    // Seconds per counted round, not yet divided by the number of operations in a unit. The
    // untimed first run adds no entry here.
    std::vector<double> times;
    // Once set, it stays set: the side is skipped in later rounds and its row says FAILED, even if
    // earlier rounds gave good times.
    bool failed = false;
};

// Runs every side once untimed (files into the page cache, first-time costs
// out), then `rounds` rounds in a rotating order.
void alternate(std::vector<Side> &sides, int rounds) {
    // A side that already fails in this untimed run is left out of the rounds, so its times stay
    // empty.
    for (Side &s : sides) s.failed = !s.run();
    const size_t n = sides.size();
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < n; ++i) {
            // The starting side moves on by one in each round. With three sides, round 0 runs 0,
            // 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1. The cast keeps the index
            // arithmetic unsigned.
            Side &s = sides[(i + static_cast<size_t>(r)) % n];
            if (s.failed) continue;
            const double t0 = now();
            const bool ok = s.run();
            const double t1 = now();
            // The time of a failing run is still appended below, so times can hold one entry for a
            // run that did not succeed. Readers must test failed before they use the times.
            if (!ok) s.failed = true;
            s.times.push_back(t1 - t0);
        }
    }
}

// The pointer refers into the vector that was passed in, so it is valid while that vector is
// neither resized nor destroyed. A side that failed gives null just as an unknown label does,
// which lets memory() use one test for both.
const Side *find(const std::vector<Side> &sides, const std::string &label) {
    for (const Side &s : sides)
        if (s.label == label && !s.failed) return &s;
    return nullptr;
}

// The format attribute makes the compiler check the arguments against the format string, which a
// variadic function would not get otherwise. It counts parameters from 1: the format is the first,
// the values start at the second.
std::string printf_string(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printf_string(const char *fmt, ...) {
    // Longer results are cut at 255 characters and still end in a NUL, because vsnprintf respects
    // the size it is given. A detail text that grows past that loses its end without any error.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Holds the options, the input files and the report that the works add to. The constructor makes
// the generated files and records the sizes; run() then calls the selected works. A typical work
// builds a vector of sides, times it with alternate(), turns it into rows with add_rows() and then
// compares medians or round ratios with a limit. The round times kept between add_rows() and
// ratio() are shared state, so a work has to finish its ratios before it adds the rows of another
// file.
class Bench {
public:
    Bench(const Options &o) : opt_(o) {
        report_.cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
        report_.rounds = o.rounds;
        // The files of make_inputs.sh, and the hour files for seeking
        // (written here, once, in a few seconds).
        if (o.wants("seek") && !write_hour_files(o.inputs)) std::fprintf(stderr, "cannot write the hour files\n");
        // A failed write is reported and the run goes on. cost() looks at the sizes again and
        // records its figures as not measured when the files it depends on are absent.
        if (o.wants("cost") && !write_hostile_files(o.inputs)) std::fprintf(stderr, "cannot write the hostile files\n");
        // The sizes are taken after the generated files have been written above. In the other
        // order, a first run in a fresh directory would see them as missing.
        for (const char *file : {"v3200.wmv", "v3200-short.wmv", "a512.wma", "p100.wmv", "hour.asf", "hour-noindex.asf",
                                 "huge-objects.asf", "sparse-index.asf", "many-tags.asf", "huge-cover.asf"}) {
            Input in;
            in.path = o.inputs + "/" + file;
            in.size = file_size(in.path);
            in.name = file;
            inputs_.push_back(in);
        }
        if (!libav_available())
            report_.notes.push_back("SKIPPED: libavformat sides (libavformat not found by pkg-config when configured)");
    }

    // Returns 0 when the works ran and the report was written, 1 when the JSON file cannot be
    // written and 2 when an input is missing. The return value does not depend on whether the
    // targets were met; that is found in the report.
    int run() {
        for (const Input &in : inputs_) {
            // These prefixes mark the files the benchmark generates itself, which may be absent
            // when seek or cost is not selected. The other inputs have to exist whatever --only
            // says, since this check runs before the works are chosen.
            const bool made_here = std::strncmp(in.name, "hour", 4) == 0 || std::strncmp(in.name, "huge", 4) == 0 ||
                                   std::strncmp(in.name, "many", 4) == 0 ||
                                   std::strncmp(in.name, "sparse", 6) == 0;
            if (in.size <= 0 && !made_here) {
                std::fprintf(stderr, "missing input %s\n", in.path.c_str());
                return 2;
            }
        }
        // The works run one after another in this fixed order, and each adds to the same report.
        // memory() comes after the large in-process works and therefore has to give their freed
        // heap back before it starts children.
        if (opt_.wants("demux")) demux();
        if (opt_.wants("header")) header();
        if (opt_.wants("seek")) seek();
        if (opt_.wants("edit")) edit();
        if (opt_.wants("repair")) repair();
        if (opt_.wants("check")) check();
        if (opt_.wants("memory")) memory();
        if (opt_.wants("cost")) cost();
        if (opt_.wants("checksum")) checksum();
        // The table is printed before the JSON file is tried, so a path that cannot be written
        // does not lose the figures.
        report_.print();
        if (!opt_.json.empty()) {
            if (!report_.write_json(opt_.json)) {
                std::fprintf(stderr, "cannot write %s\n", opt_.json.c_str());
                return 1;
            }
            std::printf("written: %s\n", opt_.json.c_str());
        }
        return 0;
    }

private:
    // The size is the position after seeking to the end. A file that cannot be opened gives -1,
    // which edit() would turn into a negative growth figure.
    static int64_t file_size(const std::string &path) {
        FILE *f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return -1;
        std::fseek(f, 0, SEEK_END);
        const long n = std::ftell(f);
        std::fclose(f);
        return n;
    }

    // Finds an input by its name without the extension. The character after the compared part must
    // be a dot, so "v3200" selects v3200.wmv and not v3200-short.wmv, where a hyphen follows. The
    // reference stays good because the list is not changed after construction. An unknown name is
    // a mistake in this program and ends it at once.
    const Input &input(const char *name) const {
        for (const Input &in : inputs_)
            if (std::strncmp(in.name, name, std::strlen(name)) == 0 && in.name[std::strlen(name)] == '.') return in;
        std::abort();
    }

    std::string file_label(const Input &in) const {
        const char *dot = std::strchr(in.name, '.');
        return printf_string("%.*s %.0fMB", static_cast<int>(dot - in.name), in.name, static_cast<double>(in.size) / 1e6);
    }

    // The rows of one work on one file, with the ratios to libavformat's and
    // the floor's medians; `per_unit` divides a unit's time (N opens in one
    // unit), `detail` describes each side.
    // The times of the sides add_rows last took, round by round.
    std::map<std::string, std::vector<double>> rounds_;

    // Side a against side b of the last add_rows: the median of the rounds'
    // ratios (both ran in each round, one after the other, so a round's
    // ratio sees the load of its moment), else the ratio of the medians.
    double ratio(const std::string &a, const std::string &b) const {
        // A side that failed or was not run has no entry here, and the result is then 0, meaning
        // that there is no ratio.
        const auto x = rounds_.find(a), y = rounds_.find(b);
        if (x == rounds_.end() || y == rounds_.end() || y->second.empty()) return 0;
        // With different numbers of rounds the entries can no longer be paired by index, so the
        // two medians are divided instead.
        if (x->second.size() != y->second.size()) return median(x->second) / median(y->second);
        // For rounds of 2, 4, 3 seconds against 1, 4, 1 the ratios are 2, 1, 3 and their median is
        // 2, while the ratio of the medians would be 3 / 1 = 3. A round slowed for both sides,
        // such as the second, has little effect on its own ratio.
        std::vector<double> r;
        for (size_t i = 0; i < x->second.size(); ++i)
            if (y->second[i] > 0) r.push_back(x->second[i] / y->second[i]);
        return r.empty() ? 0 : median(r);
    }

    // Adds one row per side to the report, including failed sides, and returns the medians of the
    // sides that succeeded, divided by per_unit. Callers test the returned map with count() to
    // learn whether a side can be compared. It also replaces the round times that ratio() reads.
    std::map<std::string, double> add_rows(const char *work, const Input &in, const std::vector<Side> &sides,
                                           double per_unit, const std::function<std::string(const Side &, double)> &detail) {
        std::map<std::string, double> medians;
        // Works on different files use the same labels. Without this, a side that failed on this
        // file could be compared using its times from the file before.
        rounds_.clear();
        for (const Side &s : sides)
            if (!s.failed && !s.times.empty()) {
                // Only the shown figure is divided: 200 opens in 0.02 s become 0.0001 s per open.
                // The round times are stored undivided, which does not matter to ratio() because
                // both sides did the same number of operations.
                medians[s.label] = median(s.times) / per_unit;
                rounds_[s.label] = s.times;
            }
        // count() is asked first because operator[] would insert a zero entry, and the failed side
        // would then look measured to the loop below and to the caller. A reference of 0 leaves
        // the matching ratio column unset.
        const double lav = medians.count("libavformat") ? medians["libavformat"] : 0;
        const double flo = medians.count("floor") ? medians["floor"] : 0;
        for (const Side &s : sides) {
            Row r;
            r.work = work;
            r.file = file_label(in);
            r.side = s.label;
            // The row is kept so that the failure is visible in the table. The detail callback is
            // not called for it, since its figures may be absent or incomplete.
            if (s.failed || !medians.count(s.label)) {
                r.detail = "FAILED";
                report_.rows.push_back(r);
                continue;
            }
            r.seconds = medians[s.label];
            // A forward seek's row is measured against libavformat's forward seek.
            const bool fwd = s.label.find(" fwd") != std::string::npos;
            // When libavformat has no forward result the reference is 0 and the column stays
            // empty; a forward seek is not compared with a backward one instead.
            const double ref = fwd ? (medians.count("libavformat fwd") ? medians["libavformat fwd"] : 0) : lav;
            // The reference sides get no ratio to themselves. The lean libavformat side has a
            // different label, so it does get one and shows what the lean set-up gains over the
            // usual one.
            if (ref > 0 && s.label != "libavformat" && s.label != "libavformat fwd") r.vs_libav = r.seconds / ref;
            if (flo > 0 && s.label != "floor") r.vs_floor = r.seconds / flo;
            r.detail = detail(s, r.seconds);
            report_.rows.push_back(r);
        }
        return medians;
    }

    // --- demux ------------------------------------------------------------
    void demux() {
        for (const char *name : {"v3200", "a512", "p100"}) {
            const Input &in = input(name);
            std::fprintf(stderr, "demux %s\n", in.name);
            // Loaded once before the sides are timed, so that the memory side measures demuxing
            // without reading the file. It is declared inside the loop and outlives the lambdas
            // that point to it.
            FileBytes mem;
            mem.load(in.path);
            // Each run overwrites its side's entry, so the detail text shows the counts of the
            // last run. The same entry carries the ok flag that tells alternate() whether the run
            // worked.
            std::map<std::string, Demuxed> counts;
            std::vector<Side> sides;
            for (Stream s : {Stream::Posix, Stream::File, Stream::Memory}) {
                const std::string label = std::string("asfkit ") + stream_name(s);
                // s and label are captured by value because they end with this inner loop, while
                // the lambda is called later by alternate(). The file, its bytes and the counts
                // are captured by reference and live until the rows have been added.
                sides.push_back({label, [&, s, label] {
                                     counts[label] = asfkit_demux(in.path, s, &mem);
                                     return counts[label].ok;
                                 }});
            }
            if (libav_available()) {
                sides.push_back({"libavformat", [&] {
                                     counts["libavformat"] = libav_demux(in.path);
                                     return counts["libavformat"].ok;
                                 }});
                sides.push_back({kLean, [&] {
                                     counts[kLean] = libav_demux(in.path, Setup::Lean);
                                     return counts[kLean].ok;
                                 }});
            }
            // The lower bound: the file is read without being demuxed. Its label must stay
            // "floor", since add_rows() looks for that name to fill the second ratio column.
            sides.push_back({"floor", [&] {
                                 counts["floor"] = floor_read(in.path);
                                 return counts["floor"].ok;
                             }});
            alternate(sides, opt_.rounds);
            auto m = add_rows("demux", in, sides, 1, [&](const Side &s, double secs) {
                const Demuxed &d = counts[s.label];
                // Throughput is counted on the whole file size, in units of 1e6 bytes, and not on
                // the payload bytes delivered. Sides that deliver different amounts therefore stay
                // comparable: 200e6 bytes in 0.1 s is 2000 MB/s for any of them.
                const double mbs = static_cast<double>(in.size) / 1e6 / secs;
                if (s.label == "floor") return printf_string("%.0f MB/s", mbs);
                return printf_string("%lld objects, %lld bytes, %.0f MB/s", static_cast<long long>(d.packets),
                                     static_cast<long long>(d.bytes), mbs);
            });
            const std::string buffered = "asfkit buffered", memory = "asfkit memory";
            const bool big = std::strcmp(name, "v3200") == 0;
            const std::string tag = std::string(", ") + name;
            // Held against libavformat at its leanest; its usual set-up is
            // the /libav column.
            if (!m.count(buffered)) {
                report_.not_measured("demux buffered <= " + std::string(big ? "1.0" : "0.5") + "x libavformat lean" + tag,
                                     "the buffered side failed");
            } else if (!m.count(kLean)) {
                report_.not_measured("demux buffered vs libavformat lean" + tag, "no libavformat");
            } else {
                // The large video file has to be no slower than libavformat; the other two files
                // have to take at most half its time.
                report_.hold("demux buffered / libavformat lean" + tag, ratio(buffered, kLean), big ? 1.0 : 0.5);
            }
            if (big) {
                if (m.count(buffered)) report_.hold("demux buffered / floor" + tag, ratio(buffered, "floor"), 1.3);
                else report_.not_measured("demux buffered / floor" + tag, "the buffered side failed");
                if (m.count(buffered) && m.count(memory))
                    report_.hold("demux memory / buffered" + tag, ratio(memory, buffered), 0.8);
                else report_.not_measured("demux memory / buffered" + tag, "a side failed");
            }
        }
    }

    // --- header-only path -------------------------------------------------
    void header() {
        // One timed unit is this many opens. The same constant goes to add_rows() as the divisor,
        // so the rows show the time of a single open; changing it in one place only would falsify
        // them.
        constexpr int kOpens = 200;
        const char *names[] = {"a512", "v3200"};
        std::fprintf(stderr, "header\n");
        // Both files' sides take turns in the same rounds, so that the two
        // files are compared as fairly as the sides of one file.
        std::vector<Side> all;
        // The last index offset found, per file, shown in the rows later. A negative offset means
        // that the header could not be read and ends the unit as a failure.
        std::map<std::string, int64_t> offset;
        for (const char *name : names) {
            const Input &in = input(name);
            // The prefix keeps the labels of the two files apart while their sides share one
            // vector, for example "a512|floor" and "v3200|floor". It is removed again before the
            // rows are made.
            const std::string prefix = std::string(name) + "|";
            for (Stream s : {Stream::Posix, Stream::File}) {
                // name and s are loop variables, so they are copied into the lambda. in is a
                // reference to an element of the input list, which outlives the loop.
                all.push_back({prefix + "asfkit " + stream_name(s), [&, s, name] {
                                   for (int i = 0; i < kOpens; ++i) {
                                       offset[name] = asfkit_header(in.path, s, nullptr);
                                       if (offset[name] < 0) return false;
                                   }
                                   return true;
                               }});
            }
            if (libav_available()) {
                all.push_back({prefix + "libavformat", [&] {
                                   for (int i = 0; i < kOpens; ++i)
                                       if (!libav_header(in.path)) return false;
                                   return true;
                               }});
                all.push_back({prefix + kLean, [&] {
                                   for (int i = 0; i < kOpens; ++i)
                                       if (!libav_header(in.path, Setup::Lean)) return false;
                                   return true;
                               }});
            }
            all.push_back({prefix + "floor", [&] {
                               for (int i = 0; i < kOpens; ++i)
                                   if (!floor_header(in.path)) return false;
                               return true;
                           }});
        }
        alternate(all, opt_.rounds);
        std::map<std::string, double> buffered_by_file;
        for (const char *name : names) {
            const Input &in = input(name);
            const std::string prefix = std::string(name) + "|";
            std::vector<Side> sides;
            for (const Side &s : all) {
                if (s.label.compare(0, prefix.size(), prefix) != 0) continue;
                // This copies the side with its times and its failed flag, so the file's rows can
                // be made from the shared rounds without running anything again.
                sides.push_back(s);
                // add_rows() and ratio() look for plain names such as "libavformat" and "floor".
                // With the prefix left on, the reference columns would stay empty.
                sides.back().label = s.label.substr(prefix.size());
            }
            auto m = add_rows("header", in, sides, kOpens, [&](const Side &s, double) {
                if (s.label == "libavformat") return std::string("avformat_open_input + close");
                if (s.label == kLean) return std::string("the same, format named, NOPARSE|NOFILLIN, no log");
                if (s.label == "floor") return std::string("open, read 4 KiB, close");
                return printf_string("open, header walk, index offset %lld, close",
                                     static_cast<long long>(offset[name]));
            });
            const std::string tag = std::string(", ") + name;
            // Saved here because the medians of this file go out of scope before the other file's
            // are known, and the comparison after the loop needs both.
            if (m.count("asfkit buffered")) buffered_by_file[name] = m["asfkit buffered"];
            if (m.count("asfkit buffered") && m.count(kLean)) {
                report_.hold("header buffered / avformat_open_input lean" + tag, ratio("asfkit buffered", kLean), 0.3);
            } else {
                report_.not_measured("header buffered <= 0.3x avformat_open_input lean" + tag,
                                     "a side failed or no libavformat");
            }
        }
        if (buffered_by_file.size() == 2) {
            const double a = buffered_by_file["a512"], v = buffered_by_file["v3200"];
            // The cost of opening should not depend on the length of the file. Medians of 100 and
            // 105 microseconds give |1.05 - 1| = 0.05, within the limit of 0.1; a difference in
            // either direction counts.
            report_.hold("header buffered: |200 MB / 50 MB - 1|", std::fabs(v / a - 1), 0.1);
        } else {
            report_.not_measured("header buffered the same on 50 MB and 200 MB", "the buffered side failed");
        }
    }

    // --- seek -------------------------------------------------------------
    void seek() {
        constexpr int kTargets = 100;
        const Stream stream = Stream::File;
        for (const char *name : {"v3200", "a512", "p100", "hour", "hour-noindex"}) {
            const Input &in = input(name);
            std::fprintf(stderr, "seek %s\n", in.name);
            int64_t duration = asfkit_duration(in.path);
            const int64_t lav_duration = libav_duration(in.path);
            // The shorter of the two durations is used, so that the targets lie inside what both
            // libraries regard as the file: 60.0 s and 59.5 s give targets below 59.5 s.
            // libavformat's value also stands in when the library reports none.
            if (lav_duration > 0 && (duration <= 0 || lav_duration < duration)) duration = lav_duration;
            if (duration <= 0) {
                report_.notes.push_back(std::string("seek on ") + name + ": no duration");
                continue;
            }
            // The same targets for every side: uniform over the duration,
            // from a fixed generator.
            std::vector<int64_t> targets;
            // Restarted from the same value for every file and every run of the program, which
            // makes the targets repeatable. The value must not be zero, because the shifts and
            // exclusive ors below would then give zero for ever.
            uint64_t x = 0x9E3779B97F4A7C15ull;
            for (int i = 0; i < kTargets; ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                // The remainder is taken unsigned, since x uses all 64 bits and a signed value
                // could be negative. Targets fall in 0 to duration - 1; the test above has
                // excluded a duration of zero, which would be a division by zero.
                targets.push_back(static_cast<int64_t>(x % static_cast<uint64_t>(duration)));
            }
            // Owns the open seeker of one side and keeps the results of its last run for the
            // detail text.
            struct Seeking {
                std::unique_ptr<Seeker> seeker;
                int found = 0;
                double distance = 0;  // mean, microseconds, over the found
            };
            std::map<std::string, Seeking> seekers;
            // Backward (a player's seek) with the targets; forward beside
            // it, as rows to compare.
            const std::string coarse = std::string("asf_seek ") + stream_name(stream);
            const std::string precise = std::string("precise ") + stream_name(stream);
            const std::string precise_fwd = std::string("precise fwd ") + stream_name(stream);
            const std::string lav = "libavformat", lav_fwd = "libavformat fwd";
            // The files are opened here, outside the timing, and stay open through the rounds, so
            // the figures are for seeks alone. Each side has its own seeker and so its own state.
            seekers[coarse].seeker = asfkit_seeker(in.path, stream, AsfSeekKind::Coarse);
            seekers[precise].seeker = asfkit_seeker(in.path, stream, AsfSeekKind::Precise);
            seekers[precise_fwd].seeker = asfkit_seeker(in.path, stream, AsfSeekKind::Precise, Direction::Forward);
            if (libav_available()) {
                seekers[lav].seeker = libav_seeker(in.path);
                seekers[lav_fwd].seeker = libav_seeker(in.path, Direction::Forward);
            }
            std::vector<Side> sides;
            for (const std::string &label : {coarse, precise, lav, precise_fwd, lav_fwd}) {
                // Asked with count() so that the libavformat labels, which have no entry in a
                // build without it, are not inserted by the lookup below.
                if (!seekers.count(label)) continue;
                // A std::map does not move its elements when others are inserted, so this pointer
                // remains good for as long as the map exists. The lambda copies the pointer and
                // not the loop's label.
                Seeking *sk = &seekers[label];
                if (sk->seeker == nullptr || !sk->seeker->ok()) continue;
                sides.push_back({label, [sk, &targets] {
                                     int found = 0;
                                     double sum = 0;
                                     for (int64_t t : targets) {
                                         const Landing l = sk->seeker->seek(t);
                                         // A target that is not found does not fail the side. It
                                         // is left out of the mean distance and shows up in the
                                         // row as a lower count, such as found 98/100.
                                         if (!l.found) continue;
                                         ++found;
                                         sum += std::fabs(static_cast<double>(l.time_us - t));
                                     }
                                     sk->found = found;
                                     // The mean of the absolute distances, in microseconds.
                                     // Landings 100 ms early and 300 ms late give 200000, printed
                                     // as 200 ms; early and late do not cancel out. With nothing
                                     // found the distance is 0, so it has to be read together with
                                     // the count.
                                     sk->distance = found > 0 ? sum / found : 0;
                                     return true;
                                 }});
            }
            alternate(sides, opt_.rounds);
            auto m = add_rows("seek", in, sides, kTargets, [&](const Side &s, double) {
                const Seeking &sk = seekers[s.label];
                return printf_string("found %d/%d, lands %.0f ms from the target on average", sk.found, kTargets,
                                     sk.distance / 1000);
            });
            // The targets hold on the ffmpeg files; the hour files are rows
            // to compare (a file no muxer writes).
            if (std::strncmp(name, "hour", 4) == 0) continue;
            const std::string tag = std::string(", ") + name;
            if (!m.count("libavformat")) {
                report_.not_measured("seek vs av_seek_frame" + tag, "no libavformat");
                continue;
            }
            // The ratios read the round times of the add_rows() call above, which is why they are
            // taken before the loop goes on to the next file.
            report_.hold("seek asf_seek / av_seek_frame" + tag, ratio(coarse, "libavformat"), 1.0);
            if (m.count(precise_fwd) && m.count(lav_fwd))
                report_.hold("seek precise fwd / av_seek_frame fwd" + tag, ratio(precise_fwd, lav_fwd), 1.0);
            if (m.count(precise)) {
                report_.hold("seek precise / av_seek_frame" + tag, ratio(precise, "libavformat"), 1.0);
                // This number hides the label string of the same name outside. When libavformat
                // lands exactly on its targets its distance is 0 and no ratio can be formed; the
                // precise distance itself is then compared with a limit of 0. Otherwise 50 ms
                // against 200 ms gives 0.25 against a limit of 1.0.
                const double lav = seekers["libavformat"].distance;
                report_.hold("seek precise distance / libavformat's" + tag,
                             lav > 0 ? seekers[precise].distance / lav : seekers[precise].distance, lav > 0 ? 1.0 : 0,
                             printf_string("%.0f ms vs %.0f ms", seekers[precise].distance / 1000, lav / 1000));
            } else {
                report_.not_measured("seek precise <= 1.0x av_seek_frame, lands no farther" + tag,
                                     "no precise seek");
            }
        }
    }

    // --- editor -----------------------------------------------------------
    void edit() {
        const Input &in = input("v3200");
        std::fprintf(stderr, "edit %s\n", in.name);
        const std::string edited = opt_.inputs + "/edit-copy.wmv", copied = opt_.inputs + "/plain-copy.wmv";
        // Longer than the title the file has, so that the header grows and
        // the whole tail moves.
        const std::string title(300, 't');
        int64_t lib_grew = 0, tool_grew = 0;
        // The edits need a fresh copy of the file before each run, made
        // outside their time: each side has an untimed preparation.
        const std::string kLib = "asf_set_header_object", kCopy = "copy (read/write 1 MiB)";
        const std::string kTool = "asfkit meta --title", kCopySync = "copy + fsync";
        // sides[k] and steps[k] describe the same competitor, so the two vectors must have the
        // same length and order. The sides' own run functions stay empty here, which means that
        // they must not be given to alternate().
        struct Step {
            std::function<bool()> prepare, run;
            // The side's own time of its run (seconds), where the process it
            // starts measures it; null: the run's wall time.
            std::function<double()> took = nullptr;
        };
        // The same edit of a file with a second name, which keeps its inode:
        // the data moves in place through the journal and the file's mark.
        const std::string kLinked = "asfkit meta --title, hard-linked", linked = edited + ".link";
        int64_t linked_grew = 0;
        // The same edit through the tag editor over a descriptor, in this
        // process (an app's edit of a file it was handed): in place too.
        const std::string kFd = "tag editor by descriptor", journal = edited + ".journal";
        int64_t fd_grew = 0;
        // mutagen's edit made durable as its users make it: save, then fsync
        // the file; timed inside the Python process, after its imports.
        const std::string kMutagen = "mutagen save + fsync";
        // Looked up before the vectors are sized, because the seventh side exists only when such
        // an interpreter was found.
        const std::string python = python_with_mutagen();
        const std::string took_file = opt_.inputs + "/mutagen-took.txt";
        int64_t mutagen_grew = 0;
        std::vector<Side> sides(python.empty() ? 6 : 7);
        std::vector<Step> steps(sides.size());
        sides[0].label = kLib;
        steps[0] = {[&] { return copy_file(in.path, edited, false); },
                    [&] {
                        // The growth is taken from the file right after the edit, since the next
                        // side's preparation replaces the file. It is later reported in the row,
                        // and for this side it also shows whether the tail had to move.
                        const bool ok = asfkit_set_title(edited, title);
                        lib_grew = file_size(edited) - in.size;
                        return ok;
                    }};
        sides[1].label = kCopy;
        steps[1] = {[] { return true; }, [&] { return copy_file(in.path, copied, false); }};
        sides[2].label = kTool;
        steps[2] = {[&] { return copy_file(in.path, edited, false); },
                    [&] {
                        const bool ok = run_child({opt_.tool, "meta", edited, "--title", title}).ok;
                        tool_grew = file_size(edited) - in.size;
                        return ok;
                    }};
        sides[3].label = kCopySync;
        steps[3] = {[] { return true; }, [&] { return copy_file(in.path, copied, true); }};
        sides[4].label = kLinked;
        steps[4] = {[&] {
                        // link() fails when the new name already exists, so one left by an
                        // interrupted run has to go first. The link is made after the copy, so
                        // that both names refer to the file about to be edited.
                        std::remove(linked.c_str());
                        return copy_file(in.path, edited, false) && ::link(edited.c_str(), linked.c_str()) == 0;
                    },
                    [&] {
                        const bool ok = run_child({opt_.tool, "meta", edited, "--title", title}).ok;
                        linked_grew = file_size(edited) - in.size;
                        // The other sides edit a file of one name.
                        std::remove(linked.c_str());
                        return ok;
                    }};
        sides[5].label = kFd;
        steps[5] = {[&] {
                        // A journal left from an earlier round or run is removed, so that every
                        // commit starts from the same state.
                        std::remove(journal.c_str());
                        return copy_file(in.path, edited, false);
                    },
                    [&] {
                        const bool ok = asfkit_set_title_fd(edited, journal, title);
                        fd_grew = file_size(edited) - in.size;
                        return ok;
                    }};
        if (!python.empty()) {
            sides[6].label = kMutagen;
            steps[6] = {[&] {
                            // Without this, a script that ended before writing its time would
                            // leave the value of the round before to be read as its own.
                            std::remove(took_file.c_str());
                            return copy_file(in.path, edited, false);
                        },
                        [&] {
                            // With -c, sys.argv[0] is "-c" itself, so the path, the title and the
                            // file for the time are elements 1 to 3. The title is passed as an
                            // argument and not pasted into the source, so it needs no quoting. The
                            // clock starts after the imports, which keeps the interpreter's start
                            // out of the figure.
                            static const char *const kScript =
                                "import os, sys, time\n"
                                "import mutagen.asf\n"
                                "path, title, took = sys.argv[1:4]\n"
                                "t0 = time.perf_counter()\n"
                                "f = mutagen.asf.ASF(path)\n"
                                "f['Title'] = [title]\n"
                                "f.save()\n"
                                "fd = os.open(path, os.O_RDONLY)\n"
                                "os.fsync(fd)\n"
                                "os.close(fd)\n"
                                "t1 = time.perf_counter()\n"
                                "open(took, 'w').write(repr(t1 - t0))\n";
                            const bool ok = run_child({python, "-c", kScript, edited, title, took_file}).ok;
                            mutagen_grew = file_size(edited) - in.size;
                            return ok;
                        },
                        [&] {
                            // Called after the child has ended. A missing file or one without a
                            // number gives -1, which the loop below treats as a failure of the
                            // side, as a real time cannot be negative.
                            FILE *f = std::fopen(took_file.c_str(), "r");
                            double t = -1;
                            if (f != nullptr) {
                                if (std::fscanf(f, "%lf", &t) != 1) t = -1;
                                std::fclose(f);
                            }
                            return t;
                        }};
        }
        // Does the work of alternate() with an untimed preparation before each run. Round -1 is
        // the warm-up: it can fail a side but records no time.
        for (int r = -1; r < opt_.rounds; ++r) {
            for (size_t i = 0; i < sides.size(); ++i) {
                // r + 1 keeps the value from being negative before the cast. The warm-up starts
                // with side 0, round 0 with side 1, and so on around the vector.
                const size_t k = (i + static_cast<size_t>(r + 1)) % sides.size();
                if (sides[k].failed) continue;
                if (!steps[k].prepare()) {
                    sides[k].failed = true;
                    continue;
                }
                // The clock starts after the preparation, so making the fresh copy does not count
                // towards the edit.
                const double t0 = now();
                sides[k].failed = !steps[k].run();
                const double wall = now() - t0;
                // For the sides without a took function the wall time is used, which includes
                // starting a process where the side does so. The mutagen side reports the time it
                // measured itself.
                const double own = steps[k].took ? steps[k].took() : wall;
                if (own < 0) sides[k].failed = true;
                if (r >= 0) sides[k].times.push_back(own);
            }
        }
        // Files that a failed or skipped side did not leave behind make remove() return an error,
        // which is ignored.
        std::remove(edited.c_str());
        std::remove(copied.c_str());
        std::remove(linked.c_str());
        std::remove(journal.c_str());
        std::remove(took_file.c_str());
        auto m = add_rows("edit", in, sides, 1, [&](const Side &s, double) {
            if (s.label == kLinked)
                return printf_string("a whole process: the data moved in place (journal, mark); the file grew by %lld "
                                     "bytes",
                                     static_cast<long long>(linked_grew));
            if (s.label == kFd)
                return printf_string("in this process: open_fd, set the title, commit (in place: journal, mark); the file "
                                     "grew by %lld bytes",
                                     static_cast<long long>(fd_grew));
            if (s.label == kMutagen)
                return printf_string("python3: ASF(path), Title, save(), os.fsync, timed after the imports; the file grew "
                                     "by %lld bytes",
                                     static_cast<long long>(mutagen_grew));
            if (s.label == kCopy) return std::string("the whole file, no sync");
            if (s.label == kCopySync) return std::string("the whole file, synced");
            if (s.label == kLib)
                return printf_string("over the buffered stream: a commit of the file (journal, mark, synced); the "
                                     "file grew by %lld bytes",
                                     static_cast<long long>(lib_grew));
            return printf_string("a whole process (the tag editor: a synced rewrite); the file grew by %lld bytes",
                                 static_cast<long long>(tool_grew));
        });
        // The reference is the synced copy and not the plain one, because the edit also waits for
        // its data to reach the disk. The limit lets it take up to twice the time of writing the
        // whole file once.
        if (m.count(kLib) && m.count(kCopySync))
            report_.hold("edit: asf_set_header_object / synced copy, v3200", ratio(kLib, kCopySync), 2.0,
                         lib_grew > 0 ? "" : "the tail did not move");
        else report_.not_measured("edit <= 2x a synced copy, v3200", "the edit or the copy failed");
        if (m.count(kTool) && m.count(kCopySync))
            report_.hold("edit: asfkit meta --title / synced copy, v3200", ratio(kTool, kCopySync), 2.0);
        else report_.not_measured("edit: asfkit meta --title vs a synced copy, v3200", "the edit or the copy failed");
        if (m.count(kLinked) && m.count(kTool))
            report_.hold("edit: hard-linked (in place) / by path, v3200", ratio(kLinked, kTool), 1.3);
        else report_.not_measured("edit: hard-linked <= 1.3x by path, v3200", "an edit failed");
        if (m.count(kFd) && m.count(kTool))
            report_.hold("edit: by descriptor (in place) / by path, v3200", ratio(kFd, kTool), 1.3);
        else report_.not_measured("edit: by descriptor <= 1.3x by path, v3200", "an edit failed");
        // Having no interpreter with mutagen and having one whose edit failed are told apart, so
        // the report gives the right reason for the missing figure.
        if (python.empty()) {
            report_.not_measured("edit <= 2x a durable mutagen edit, v3200", "no python3 with mutagen");
        } else if (m.count(kMutagen)) {
            // Both in-place edits are compared with the same mutagen rounds. One that failed is
            // skipped here, since its absence has already been recorded above.
            for (const std::string &side : {kLinked, kFd}) {
                if (!m.count(side)) continue;
                report_.hold("edit: " + std::string(side == kFd ? "by descriptor" : "hard-linked") +
                                 " / durable mutagen, v3200",
                             ratio(side, kMutagen), 2.0);
            }
        } else {
            report_.not_measured("edit <= 2x a durable mutagen edit, v3200", "the mutagen edit failed");
        }
    }

    // A python3 that imports mutagen ("python3" first, then the system's);
    // empty when there is none.
    static std::string python_with_mutagen() {
        // The trial imports the same module that the edit script needs, so an interpreter that
        // passes can at least load it. The name that worked is returned and later used to start
        // the script.
        for (const char *p : {"python3", "/usr/bin/python3"})
            if (run_child({p, "-c", "import mutagen.asf"}).ok) return p;
        return "";
    }

    // --- repair -------------------------------------------------------------
    // A live recording of the 200 MB file (broadcast, no counts, no index)
    // mended by the tool into a new file, beside a synced copy of the same
    // file: both read it and write it whole, and sync.
    void repair() {
        const Input &in = input("v3200");
        std::fprintf(stderr, "repair %s\n", in.name);
        const std::string live = opt_.inputs + "/live-copy.wmv", mended = opt_.inputs + "/mended-copy.wmv",
                          copied = opt_.inputs + "/synced-copy.wmv";
        // Both parts of this work start from a live copy, so when it cannot be made the in-place
        // part is skipped as well.
        if (!make_live_copy(in.path, live)) {
            report_.not_measured("repair: asfkit repair -o / synced copy, v3200", "the live copy cannot be made");
            return;
        }
        const std::string kTool = "asfkit repair -o", kCopySync = "copy + fsync";
        std::vector<Side> sides;
        // The live copy is read and left alone, so one copy serves all the rounds; the mended file
        // goes to a separate path.
        sides.emplace_back(kTool, [&] {
            std::remove(mended.c_str());
            // 12: repaired (0 would be "nothing to repair": a live copy is
            // whole, only incomplete, so it is completed when asked).
            const ChildRun c = run_child({opt_.tool, "repair", "--complete", live, "-o", mended});
            return c.status == 12;
        });
        // Each side writes a new file (the repair renames its temporary
        // file over the output of the round before).
        sides.emplace_back(kCopySync, [&] {
            std::remove(copied.c_str());
            return copy_file(live, copied, true);
        });
        alternate(sides, opt_.rounds);
        // Must be read before the files are removed below, because the detail text uses it
        // afterwards.
        const int64_t mended_size = file_size(mended);
        std::remove(live.c_str());
        std::remove(mended.c_str());
        std::remove(copied.c_str());
        Input live_in = in;
        live_in.name = "v3200 live";
        auto m = add_rows("repair", live_in, sides, 1, [&](const Side &s, double) {
            if (s.label == kCopySync) return std::string("the live copy, synced");
            return printf_string("a whole process: counts, flags and a new Simple Index; %lld bytes written",
                                 static_cast<long long>(mended_size));
        });
        if (m.count(kTool) && m.count(kCopySync))
            report_.hold("repair: asfkit repair -o / synced copy, v3200", ratio(kTool, kCopySync), 1.5);
        else report_.not_measured("repair: asfkit repair -o / synced copy, v3200", "the repair or the copy failed");
        // Called last because it adds rows of its own, which replaces the round times that the
        // ratio above reads.
        repair_in_place_and_removing();
    }

    // Repair where the file itself is mended, each round on a fresh live
    // copy made (and synced) before the round, outside the timing: in place
    // (the header patched, the index appended) against reading the file
    // once, and with a rejected packet (the file rewritten, synced, renamed)
    // against a synced copy. The ratios are the medians of each round's
    // ratio (the sides alternate which goes first). The tool's peak memory
    // on the 200 MB file against the 50 MB one holds it flat in the length.
    void repair_in_place_and_removing() {
        // The names are kept in variables so that a target appears under the same name whether it
        // was measured or not.
        const char *kInPlace = "repair: in place / one read, v3200 live";
        const char *kRemoving = "repair: packets removed / synced copy, v3200 live";
        const char *kPeak = "repair: peak memory 200 MB / 50 MB, v3200 live";
        const Input &in = input("v3200");
        const Input &shorter = input("v3200-short");
        const std::string work = opt_.inputs + "/repair-work.wmv", copied = opt_.inputs + "/repair-copy.wmv";
        // A live copy, one of its packets damaged when asked, on the disk.
        auto prepare = [&](const Input &from, bool damaged) {
            if (!make_live_copy(from.path, work)) return false;
            const int fd = ::open(work.c_str(), O_RDWR);
            if (fd < 0) return false;
            bool ok = true;
            if (damaged) {
                // The first byte of a data packet far into the file: an error
                // correction flags byte the reader rejects.
                uint8_t head[64];
                // An ASF file starts with a 16-byte GUID and then the size of the header object in
                // 8 bytes, so 24 bytes would be enough here. A short read counts as a failure.
                ok = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
                uint64_t header = 0;
                // The size is stored with its low byte first, so the loop goes from the last byte
                // to the first. Bytes 1E 14 followed by six zeros give 0x141E = 5150.
                for (int i = 7; i >= 0; --i) header = (header << 8) | head[16 + i];
                const uint8_t bad = 0x85;
                // The Data Object follows the header and has 50 bytes of its own before the first
                // packet. With a header of 5150 bytes the write goes to 5150 + 50 + 64000000 =
                // 64005200. This is the start of a packet only when packets are 3200 bytes long,
                // and pwrite would extend a file shorter than that, so damage is asked for on the
                // long file alone.
                ok = ok && ::pwrite(fd, &bad, 1, static_cast<off_t>(header + 50 + 3200 * 20000)) == 1;
            }
            // fsync stands first so that it runs even after an earlier step failed. Syncing here
            // keeps the write-back of the fresh copy from slowing the timed run that follows.
            ok = ::fsync(fd) == 0 && ok;
            ::close(fd);
            return ok;
        };
        std::vector<double> in_place_ratio, removing_ratio;
        // These sides carry labels and times for add_rows() and have no run function; the loop
        // below does their work. Their positions are the side numbers used in it: 0 repairs, 1
        // reads the file, 2 plans only.
        std::vector<Side> place_sides{Side("asfkit repair --complete", nullptr), Side("floor", nullptr),
                                      Side("asfkit repair --dry-run", nullptr)};
        std::vector<double> dry_ratio;
        std::vector<Side> remove_sides{Side("asfkit repair", nullptr), Side("copy + fsync", nullptr)};
        std::vector<double> peak_long, peak_short;
        bool failed = false;
        // Runs one round more than asked for, since round 0 is dropped. The first failure ends the
        // measurement, because a round with a missing time has no usable ratio.
        for (int r = 0; r <= opt_.rounds && !failed; ++r) {
            // Round 0 is not counted (files into the page cache).
            // The plan alone (a dry run) beside them: what the walk costs
            // without the commit's syncs.
            double t[3] = {0, 0, 0};
            for (int k = 0; k < 3 && !failed; ++k) {
                const int side = (k + r) % 3;
                // The copy is made anew before each side and not once per round, since side 0
                // changes the file and a later side would otherwise meet a mended one.
                failed = !prepare(in, false);
                const double t0 = now();
                if (side == 0) {
                    const ChildRun c = run_child({opt_.tool, "repair", "--complete", work});
                    failed = failed || c.status != 12;
                    if (r > 0) peak_long.push_back(static_cast<double>(c.peak_kib));
                } else if (side == 1) {
                    failed = failed || !floor_read(work).ok;
                } else {
                    failed = failed || run_child({opt_.tool, "repair", "--complete", "--dry-run", work}).status != 12;
                }
                t[side] = now() - t0;
            }
            double u[2] = {0, 0};
            // The same scheme with two sides and a damaged copy: even rounds start with the
            // repair, odd rounds with the copy. The copy's target is removed first, so it writes a
            // new file as the rewriting repair does.
            for (int k = 0; k < 2 && !failed; ++k) {
                const int side = (k + r) % 2;
                failed = !prepare(in, true);
                std::remove(copied.c_str());
                const double t0 = now();
                if (side == 0) {
                    // 12: repaired (the remains of the object that lost a
                    // payload removed); 13 where they are kept as fragments.
                    const ChildRun c = run_child({opt_.tool, "repair", "--complete", work});
                    failed = failed || (c.status != 12 && c.status != 13);
                } else {
                    failed = failed || !copy_file(work, copied, true);
                }
                u[side] = now() - t0;
            }
            // The times of a failed round are thrown away as a whole, so the vectors of one group
            // keep equal lengths and their entries belong to the same rounds.
            if (failed || r == 0) continue;
            remove_sides[0].times.push_back(u[0]);
            remove_sides[1].times.push_back(u[1]);
            // Formed from two times of the same round, which were taken close together. A disk
            // that is slow for a whole round slows both and changes the ratio little.
            removing_ratio.push_back(u[0] / u[1]);
            for (size_t k = 0; k < 3; ++k) place_sides[k].times.push_back(t[k]);
            in_place_ratio.push_back(t[0] / t[1]);
            dry_ratio.push_back(t[2] / t[1]);
            // The shorter file's peak, in the same rounds.
            failed = !prepare(shorter, false);
            const ChildRun c = run_child({opt_.tool, "repair", "--complete", work});
            failed = failed || c.status != 12;
            peak_short.push_back(static_cast<double>(c.peak_kib));
        }
        std::remove(work.c_str());
        std::remove(copied.c_str());
        // After a failure the three targets are recorded as not measured and no rows are added,
        // even if some rounds before it were complete.
        if (failed || in_place_ratio.empty()) {
            for (const char *what : {kInPlace, kRemoving, kPeak}) report_.not_measured(what, "a repair or a copy failed");
            return;
        }
        Input live_in = in;
        live_in.name = "v3200 live";
        add_rows("repair", live_in, place_sides, 1, [&](const Side &s, double) {
            if (s.label == "floor") return std::string("the live copy read once");
            if (s.label == "asfkit repair --dry-run")
                return printf_string("a whole process, the plan alone (no commit): %.2fx one read, median of rounds",
                                     median(dry_ratio));
            return printf_string("a whole process, in place: header fields and a new Simple Index; peak %.0f KiB",
                                 median(peak_long));
        });
        add_rows("repair", live_in, remove_sides, 1, [&](const Side &s, double) {
            if (s.label == "copy + fsync") return std::string("the damaged live copy, synced");
            return std::string("a whole process: one packet removed, the file rewritten, synced, renamed");
        });
        // These figures use the ratios collected in the loop and not ratio(), which knows only the
        // times of the latest add_rows() call.
        report_.hold(kInPlace, median(in_place_ratio), 1.2);
        report_.hold(kRemoving, median(removing_ratio), 1.5);
        // The longer file is about four times the length of the shorter one, so memory that grew
        // with the length would show clearly. Peaks of 5500 and 5000 KiB give 1.1, just at the
        // limit.
        report_.hold(kPeak, median(peak_long) / median(peak_short), 1.1,
                     printf_string("%.0f KiB / %.0f KiB", median(peak_long), median(peak_short)));
    }

    // --- check: a whole file verified, against reading it ----------------
    void check() {
        for (const char *name : {"v3200", "p100"}) {
            const Input &in = input(name);
            std::fprintf(stderr, "check %s\n", in.name);
            const std::string kCheck = "asfkit check", kPackets = "asfkit packets";
            std::vector<Side> sides;
            // Both tool sides are timed as whole processes, so their start is part of the figure,
            // while the floor is read inside this process. The limit of 1.3 has to cover that
            // start as well as the checking.
            sides.emplace_back(kCheck, [&] { return run_child({opt_.tool, "check", in.path}).ok; });
            sides.emplace_back(kPackets, [&] { return run_child({opt_.tool, "packets", in.path}).ok; });
            sides.emplace_back("floor", [&] { return floor_read(in.path).ok; });
            alternate(sides, opt_.rounds);
            auto m = add_rows("check", in, sides, 1, [&](const Side &s, double secs) {
                const double mbs = static_cast<double>(in.size) / 1e6 / secs;
                if (s.label == "floor") return printf_string("%.0f MB/s", mbs);
                return printf_string("a whole process, %.0f MB/s", mbs);
            });
            const std::string what = std::string("check: asfkit check / floor, ") + name;
            if (m.count(kCheck) && m.count("floor")) report_.hold(what, ratio(kCheck, "floor"), 1.3);
            else report_.not_measured(what, "a side failed");
        }
    }

    // --- peak memory of the tool against ffprobe -------------------------
    void memory() {
        // A child's peak resident size starts at what this process holds
        // when it forks: the heap the earlier sections freed goes back first.
        malloc_trim(0);
        std::map<std::string, double> tool_peak;
        // Cleared when ffprobe fails on a file, for instance because it is not installed. It is
        // then not tried on the files that follow, and their comparisons are recorded as not
        // measured.
        bool ffprobe_ok = true;
        for (const char *name : {"v3200-short", "v3200", "a512", "p100"}) {
            const Input &in = input(name);
            std::fprintf(stderr, "memory %s\n", in.name);
            // Filled by the lambdas, so the untimed first run adds a peak as well: five rounds
            // give five times but six peaks. Both are reduced to a median.
            std::map<std::string, std::vector<double>> peaks;
            std::vector<Side> sides;
            sides.push_back({"asfkit packets", [&] {
                                 const ChildRun c = run_child({opt_.tool, "packets", in.path});
                                 peaks["asfkit packets"].push_back(static_cast<double>(c.peak_kib));
                                 return c.ok;
                             }});
            if (ffprobe_ok)
                sides.push_back({"ffprobe -show_packets", [&] {
                                     const ChildRun c = run_child({opt_.ffprobe, "-v", "error", "-show_packets", in.path});
                                     peaks["ffprobe -show_packets"].push_back(static_cast<double>(c.peak_kib));
                                     return c.ok;
                                 }});
            alternate(sides, opt_.rounds);
            // Whole processes: the ratio columns compare the tool with ffprobe.
            std::map<std::string, double> peak;
            for (auto &p : peaks) peak[p.first] = median(p.second);
            // Null when the side failed or was not added. The loop below compares addresses with
            // these pointers, which works because it goes over the same vector by reference.
            const Side *tool = find(sides, "asfkit packets");
            const Side *probe = find(sides, "ffprobe -show_packets");
            if (probe == nullptr) ffprobe_ok = false;
            for (const Side &s : sides) {
                Row r;
                r.work = "memory";
                r.file = file_label(in);
                r.side = s.label;
                if (s.failed) {
                    r.detail = "FAILED";
                    report_.rows.push_back(r);
                    continue;
                }
                r.seconds = median(s.times);
                // In this work the libavformat column holds the tool's time divided by ffprobe's,
                // so the ffprobe row itself has none.
                if (&s == tool && probe != nullptr) r.vs_libav = r.seconds / median(probe->times);
                r.detail = printf_string("peak resident %.1f MiB", peak[s.label] / 1024);
                if (&s == tool && probe != nullptr)
                    r.detail += printf_string(" (%.2fx ffprobe's)", peak[s.label] / peak["ffprobe -show_packets"]);
                report_.rows.push_back(r);
            }
            if (tool == nullptr) {
                report_.not_measured(std::string("memory: asfkit packets < ffprobe, ") + name, "the tool failed");
                continue;
            }
            // Kept across the files for the growth check after the loop, which compares the long
            // and the short file.
            tool_peak[name] = peak["asfkit packets"];
            if (probe != nullptr)
                report_.hold(std::string("memory: peak asfkit packets / ffprobe's, ") + name,
                             peak["asfkit packets"] / peak["ffprobe -show_packets"], 0.999);
            else report_.not_measured(std::string("memory: asfkit packets < ffprobe, ") + name, "ffprobe failed");
        }
        if (tool_peak.count("v3200") && tool_peak.count("v3200-short")) {
            // Growth beyond noise: 5 % and 512 KiB of slack for the
            // allocator and the kernel's accounting.
            const double growth = tool_peak["v3200"] - tool_peak["v3200-short"];
            report_.hold("memory: peak growth v3200-short -> v3200 (KiB)", growth,
                         0.05 * tool_peak["v3200-short"] + 512,
                         printf_string("%.1f MiB -> %.1f MiB for 4x the length", tool_peak["v3200-short"] / 1024,
                                       tool_peak["v3200"] / 1024));
        }
    }

    // --- hostile files: what a crafted file costs the tool ---------------
    void cost() {
        const Input &huge = input("huge-objects"), &index = input("sparse-index"), &plain = input("a512");
        // Only these two files are required. The tag and cover files are optional, and the works
        // on them are left out below when they were not written.
        if (huge.size <= 0 || index.size <= 0) {
            report_.not_measured("cost: hostile files", "not written");
            return;
        }
        std::fprintf(stderr, "cost\n");
        const Input &tags = input("many-tags"), &cover = input("huge-cover");
        const std::string kHuge = "asfkit packets", kIndex = "asfkit index", kPlain = "asfkit packets (plain)";
        const std::string kTags = "asfkit info (13.1 M tags)", kCover = "asfkit info (3.5 GB cover)";
        std::map<std::string, std::vector<double>> peaks;
        std::map<std::string, ChildRun> last;
        // Builds a side that runs a child and records its peak memory and its last exit status.
        // The label and the arguments are copied into the lambda because the parameters end when
        // this call returns; the two maps are captured by reference and outlive the sides.
        auto child = [&](const std::string &label, std::vector<std::string> argv) {
            return Side(label, [&, label, argv] {
                const ChildRun c = run_child(argv);
                peaks[label].push_back(static_cast<double>(c.peak_kib));
                last[label] = c;
                // Exit codes say damage here; only a signal is a failure.
                return c.status >= 0;
            });
        };
        std::vector<Side> sides;
        sides.push_back(child(kHuge, {opt_.tool, "packets", huge.path}));
        sides.push_back(child(kIndex, {opt_.tool, "index", index.path}));
        sides.push_back(child(kPlain, {opt_.tool, "packets", plain.path}));
        if (tags.size > 0) sides.push_back(child(kTags, {opt_.tool, "info", tags.path}));
        if (cover.size > 0) sides.push_back(child(kCover, {opt_.tool, "info", cover.path}));
        alternate(sides, opt_.rounds);
        // Only sides that were not killed get entries here, so the checks below use count() to
        // decide whether a figure exists.
        std::map<std::string, double> peak, secs;
        for (const Side &s : sides) {
            Row r;
            r.work = "cost";
            const Input &in = s.label == kHuge    ? huge
                              : s.label == kIndex ? index
                              : s.label == kTags  ? tags
                              : s.label == kCover ? cover
                                                  : plain;
            r.file = file_label(in);
            r.side = s.label;
            if (s.failed) {
                r.detail = "FAILED (killed by a signal)";
                report_.rows.push_back(r);
                continue;
            }
            // The same median goes into the row and into the map, since some limits below are
            // absolute seconds and not ratios.
            r.seconds = secs[s.label] = median(s.times);
            peak[s.label] = median(peaks[s.label]);
            r.detail = printf_string("peak resident %.1f MiB, exit %d", peak[s.label] / 1024, last[s.label].status);
            report_.rows.push_back(r);
        }
        // Subtracting the plain file's peak removes what the tool needs for any file. Peaks of 20
        // and 6 MiB would count as 14 MiB against the limit of 64.
        if (peak.count(kHuge) && peak.count(kPlain)) {
            // The tool's own resident size (a plain file's peak) plus 64 MiB:
            // no object is delivered from this file.
            report_.hold("cost: peak on four 1 GiB objects - plain peak (MiB)", (peak[kHuge] - peak[kPlain]) / 1024, 64,
                         printf_string("%.1f MiB vs %.1f MiB", peak[kHuge] / 1024, peak[kPlain] / 1024));
        } else {
            report_.not_measured("cost: peak on four 1 GiB objects", "the tool was killed");
        }
        // Tags cost a small multiple of their header (28 MB for 79 MB of
        // empty attributes) and a picture nothing until its bytes are asked
        // for; a header of 13.1 M attributes is walked in about a second.
        if (peak.count(kTags) && peak.count(kPlain))
            report_.hold("cost: info peak on 13.1 M tags - plain peak (MiB)", (peak[kTags] - peak[kPlain]) / 1024, 40);
        if (peak.count(kCover) && peak.count(kPlain))
            report_.hold("cost: info peak on a 3.5 GB cover - plain peak (MiB)", (peak[kCover] - peak[kPlain]) / 1024, 4);
        // The tag and cover sides exist only when their files were written, so without an entry
        // their time limits are passed over silently; the index side has been run in any case and
        // gets a not-measured entry.
        if (secs.count(kTags)) report_.hold("cost: asfkit info on 13.1 M tags (s)", secs[kTags], 3.0);
        if (secs.count(kCover)) report_.hold("cost: asfkit info on a 3.5 GB cover (s)", secs[kCover], 0.5);
        if (secs.count(kIndex)) report_.hold("cost: asfkit index on a 300-million-entry index (s)", secs[kIndex], 1.0);
        else report_.not_measured("cost: asfkit index on a 300-million-entry index", "the tool was killed");
    }

    // --- the journal's checksum -----------------------------------------
    // Over 32 MiB in memory (beyond the caches, as a moved tail is): the
    // library's CRC-32 beside zlib's and a plain copy of the same bytes.
    void checksum() {
        std::fprintf(stderr, "checksum\n");
        std::vector<uint8_t> bytes(size_t{32} << 20), copy(bytes.size());
        // A small generator gives the same varied bytes in every run. The arithmetic wraps modulo
        // 2 to the 32nd, as unsigned values do. Bits 16 to 23 are taken because the low bits of
        // such a generator repeat after a short period.
        uint32_t x = 1;
        for (uint8_t &c : bytes) {
            x = x * 1103515245u + 12345u;
            c = static_cast<uint8_t>(x >> 16);
        }
        // Writes to a volatile variable cannot be dropped, so the compiler has to compute the
        // results that are stored here.
        volatile uint32_t sink = 0;
        // The library's own value, computed once before the rounds. The library's side checks that
        // it gets the same value again, and the zlib side that a second implementation agrees; a
        // mismatch fails that side.
        const uint32_t want = asfkit::crc32_update(0, bytes.data(), bytes.size());
        const std::string kLib = "asfkit crc32_update", kZlib = "zlib crc32", kCopy = "memcpy";
        std::vector<Side> sides;
        sides.push_back({kLib, [&] {
                             sink = asfkit::crc32_update(0, bytes.data(), bytes.size());
                             return sink == want;
                         }});
#ifdef ASFKIT_BENCH_ZLIB
        sides.push_back({kZlib, [&] {
                             sink = static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
                             return sink == want;
                         }});
#endif
        sides.push_back({kCopy, [&] {
                             std::memcpy(copy.data(), bytes.data(), bytes.size());
                             // Reading one byte of the copy after the memcpy makes its result
                             // needed, so that the copying is not optimised away. The index is x
                             // modulo the size and so within the buffer.
                             sink = copy[x % copy.size()];
                             return true;
                         }});
        alternate(sides, opt_.rounds);
        // There is no file behind this work. The entry gives the rows a label in the usual form:
        // 33554432 bytes under this name are shown as "buffer 34MB".
        Input in;
        in.name = "buffer.mem";
        in.size = static_cast<int64_t>(bytes.size());
        std::map<std::string, double> m;
        // This work makes its rows itself and does not call add_rows(), so it has to fill the
        // round times for ratio() on its own. The old entries are cleared first.
        rounds_.clear();
        for (const Side &s : sides) {
            if (!s.failed) rounds_[s.label] = s.times;
            Row r;
            r.work = "checksum";
            r.file = file_label(in);
            r.side = s.label;
            if (s.failed || s.times.empty()) {
                r.detail = "FAILED (a wrong value)";
                report_.rows.push_back(r);
                continue;
            }
            r.seconds = m[s.label] = median(s.times);
            // Both figures come from the same median: 33554432 bytes in 0.01 s are 3.36 GB/s and
            // 0.298 ns per byte.
            r.detail = printf_string("%.2f GB/s, %.3f ns per byte", static_cast<double>(in.size) / 1e9 / r.seconds,
                                     r.seconds * 1e9 / static_cast<double>(in.size));
            report_.rows.push_back(r);
        }
        // In a build without zlib its side was not added, so the lookup fails and the target is
        // recorded as not measured.
        if (m.count(kLib) && m.count(kZlib)) report_.hold("checksum: asfkit / zlib crc32", ratio(kLib, kZlib), 1.5);
        else report_.not_measured("checksum: asfkit <= 1.5x zlib crc32", "no zlib, or a side failed");
    }

    Options opt_;
    // Filled in the constructor and left unchanged afterwards. The works hold references into it,
    // so adding an element later could leave them dangling.
    std::vector<Input> inputs_;
    Report report_;
};

// Returns the exit status so that main can print the text and leave in one statement.
int usage() {
    std::fprintf(stderr,
                 "usage: asfkit_bench --inputs DIR --tool ASFKIT [--ffprobe PATH] [--json FILE] [--rounds N]\n"
                 "                    [--only demux,header,seek,edit,repair,check,memory,cost,checksum]\n");
    return 2;
}

}  // namespace
}  // namespace bench

// Options come as a name followed by a value, in any order, and a repeated option replaces the
// earlier value. The benchmark starts after the whole command line has been accepted.
int main(int argc, char **argv) {
    bench::Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A name in last place has no value to go with it. This also catches a lone --help, which
        // therefore prints the usage text.
        if (i + 1 >= argc) return bench::usage();
        // Moves past the value as well, so that the loop's own step reaches the next name.
        const std::string v = argv[++i];
        if (a == "--inputs") o.inputs = v;
        else if (a == "--tool") o.tool = v;
        else if (a == "--ffprobe") o.ffprobe = v;
        else if (a == "--json") o.json = v;
        else if (a == "--rounds") o.rounds = std::atoi(v.c_str());
        else if (a == "--only") o.only = v;
        else return bench::usage();
    }
    // atoi gives 0 for text that is not a number, so a mistyped --rounds is refused here together
    // with zero and negative counts. At least one round is needed for the sides to have a median.
    if (o.inputs.empty() || o.tool.empty() || o.rounds < 1) return bench::usage();
    return bench::Bench(o).run();
}
