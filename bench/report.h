// The benchmark's results: rows of medians with their ratios, and the
// targets they are held to; printed as one table and written as JSON.
#ifndef ASFKIT_BENCH_REPORT_H
#define ASFKIT_BENCH_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string work;    // "demux", "header", "seek", "edit", "memory"
    std::string file;    // input name
    std::string side;    // "asfkit buffered", "libavformat", "floor", ...
    double seconds = 0;  // median per unit (a whole demux, one open, one seek)
    double vs_libav = 0; // seconds / libavformat's; 0 when there is none
    double vs_floor = 0; // seconds / the floor's; 0 when there is none
    std::string detail;  // packets, bytes, MB/s, distance, peak memory ...
};

enum class Verdict { Pass, Fail, NotMeasured };

struct Target {
    std::string what;   // "demux buffered <= 0.5x libavformat, a512"
    double value = 0;   // the measured ratio or figure
    double limit = 0;
    Verdict verdict = Verdict::NotMeasured;
    std::string note;   // why not measured, or what the value is
};

struct Report {
    int cores = 0;
    int rounds = 0;
    std::vector<std::string> notes;  // skipped sides and the like
    std::vector<Row> rows;
    std::vector<Target> targets;

    // value <= limit passes.
    void hold(const std::string &what, double value, double limit, const std::string &note = "");
    void not_measured(const std::string &what, const std::string &why);

    void print() const;
    bool write_json(const std::string &path) const;
};

// Median of the samples (0 for none).
double median(std::vector<double> v);
// "12.3 ms", "45.6 us", "1.23 s".
std::string format_time(double seconds);

}  // namespace bench

#endif
