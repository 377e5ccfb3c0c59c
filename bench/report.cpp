/*
 * Turns collected benchmark figures into a fixed-width table on standard output and into a JSON
 * document. Targets get their verdict when they are added; printing and writing then read the same
 * notes, rows and targets without changing them, so the two may run in either order once the lists
 * are filled. A ratio that does not exist travels as 0 and becomes a dash in the table and null in
 * the JSON.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

namespace {

const char *verdict_name(Verdict v) {
    switch (v) {
    case Verdict::Pass:
        return "PASS";
    case Verdict::Fail:
        return "FAIL";
    case Verdict::NotMeasured:
        return "n/a";
    }
    return "?";
}

// Zero or less means there was nothing to compare with. Below 10 two decimals are kept, above that
// one: 0.456 gives "0.46x" and 12.34 gives "12.3x".
std::string ratio(double r) {
    if (r <= 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, r < 10 ? "%.2fx" : "%.1fx", r);
    return buf;
}

std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_number(double v) {
    // JSON has no spelling for infinity or NaN, and printf's "inf" or "nan" would make the
    // document unreadable to a parser.
    if (!std::isfinite(v)) return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

}  // namespace

// Takes the samples by value, so sorting leaves the caller's order alone. {3, 1, 2} gives 2; {4,
// 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The unit is picked from the value before rounding, so 0.99996 s stays in milliseconds and prints
// as "1000.0 ms".
std::string format_time(double s) {
    char buf[32];
    if (s >= 1) std::snprintf(buf, sizeof buf, "%.2f s", s);
    else if (s >= 1e-3) std::snprintf(buf, sizeof buf, "%.1f ms", s * 1e3);
    else std::snprintf(buf, sizeof buf, "%.1f us", s * 1e6);
    return buf;
}

void Report::hold(const std::string &what, double value, double limit, const std::string &note) {
    Target t;
    t.what = what;
    t.value = value;
    t.limit = limit;
    // A value equal to the limit passes. A NaN compares false and therefore fails.
    t.verdict = value <= limit ? Verdict::Pass : Verdict::Fail;
    t.note = note;
    targets.push_back(t);
}

// The verdict keeps its default, NotMeasured, and value and limit stay 0; both outputs check the
// verdict first, so those zeros are not shown as results.
void Report::not_measured(const std::string &what, const std::string &why) {
    Target t;
    t.what = what;
    t.note = why;
    targets.push_back(t);
}

void Report::print() const {
    std::printf("\nasfkit benchmark: %d cores, medians of %d rounds, sides alternating\n", cores, rounds);
    for (const std::string &n : notes) std::printf("NOTE: %s\n", n.c_str());
    std::printf("\n%-7s %-16s %-22s %11s %9s %9s  %s\n", "work", "file", "side", "median", "/libav", "/floor",
                "detail");
    std::string last;
    for (const Row &r : rows) {
        // Only neighbouring rows are compared and nothing is sorted, so rows of one work and file
        // must be added together to print as one block. The empty last keeps a blank line from
        // appearing before the first block.
        const std::string group = r.work + r.file;
        if (!last.empty() && group != last) std::printf("\n");
        last = group;
        std::printf("%-7s %-16s %-22s %11s %9s %9s  %s\n", r.work.c_str(), r.file.c_str(), r.side.c_str(),
                    format_time(r.seconds).c_str(), ratio(r.vs_libav).c_str(), ratio(r.vs_floor).c_str(),
                    r.detail.c_str());
    }
    std::printf("\ntargets\n");
    int pass = 0, fail = 0, open = 0;
    for (const Target &t : targets) {
        // An unmeasured target prints its reason in place of the figures and is counted apart, so
        // it is neither a pass nor a miss in the closing line.
        if (t.verdict == Verdict::NotMeasured) {
            ++open;
            std::printf("  %-4s %-58s %s\n", verdict_name(t.verdict), t.what.c_str(), t.note.c_str());
        } else {
            (t.verdict == Verdict::Pass ? pass : fail)++;
            std::printf("  %-4s %-58s %.3g (limit %.3g)%s%s\n", verdict_name(t.verdict), t.what.c_str(), t.value,
                        t.limit, t.note.empty() ? "" : "; ", t.note.c_str());
        }
    }
    std::printf("\n%d targets met, %d missed, %d not measured\n", pass, fail, open);
}

bool Report::write_json(const std::string &path) const {
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    std::fprintf(f, "{\n  \"cores\": %d,\n  \"rounds\": %d,\n  \"notes\": [", cores, rounds);
    for (size_t i = 0; i < notes.size(); ++i) std::fprintf(f, "%s%s", i ? ", " : "", json_string(notes[i]).c_str());
    std::fprintf(f, "],\n  \"rows\": [\n");
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        // The comma depends on whether another row follows, since JSON allows none after the last
        // element.
        std::fprintf(f,
                     "    {\"work\": %s, \"file\": %s, \"side\": %s, \"median_seconds\": %s, "
                     "\"vs_libavformat\": %s, \"vs_floor\": %s, \"detail\": %s}%s\n",
                     json_string(r.work).c_str(), json_string(r.file).c_str(), json_string(r.side).c_str(),
                     json_number(r.seconds).c_str(), r.vs_libav > 0 ? json_number(r.vs_libav).c_str() : "null",
                     r.vs_floor > 0 ? json_number(r.vs_floor).c_str() : "null", json_string(r.detail).c_str(),
                     i + 1 < rows.size() ? "," : "");
    }
    std::fprintf(f, "  ],\n  \"targets\": [\n");
    for (size_t i = 0; i < targets.size(); ++i) {
        const Target &t = targets[i];
        const bool measured = t.verdict != Verdict::NotMeasured;
        std::fprintf(f, "    {\"target\": %s, \"status\": %s, \"value\": %s, \"limit\": %s, \"note\": %s}%s\n",
                     json_string(t.what).c_str(), json_string(verdict_name(t.verdict)).c_str(),
                     measured ? json_number(t.value).c_str() : "null",
                     measured ? json_number(t.limit).c_str() : "null", json_string(t.note).c_str(),
                     i + 1 < targets.size() ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    // Buffered output may reach the disk only at the close, so a failure there has to count as a
    // failed write.
    return std::fclose(f) == 0;
}

}  // namespace bench
