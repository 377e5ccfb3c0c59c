// The benchmark's sides: each reads a file the way one reader does (asfkit
// over each byte stream, libavformat, the plain read() floor), returning what
// it read so that the sides can be checked against each other.
#ifndef ASFKIT_BENCH_BENCH_H
#define ASFKIT_BENCH_BENCH_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// Seconds since an arbitrary start, monotonic.
double now();

// A whole file in memory, for the memory stream (read once, before timing).
struct FileBytes {
    std::vector<uint8_t> bytes;
    bool load(const std::string &path);
};

struct Demuxed {
    bool ok = false;
    int64_t packets = 0;  // media objects delivered
    int64_t bytes = 0;    // their bytes
};

// The byte streams asfkit reads through.
enum class Stream { Posix, File, Memory };
const char *stream_name(Stream s);

// asfkit: open, full header parse, asf_parse to the end, close. Memory: over
// `mem`, already loaded. With `limit` >= 0, at most that many objects are
// read (0: the header alone, the baseline of an instruction count).
Demuxed asfkit_demux(const std::string &path, Stream s, const FileBytes *mem, int64_t limit = -1);
// asfkit's header-only path, as the Java entry takes it: open, the header
// walk (asf_parseheader_only), the index offset, close. Returns the offset
// or -1.
int64_t asfkit_header(const std::string &path, Stream s, const FileBytes *mem);

// The floor: read() in 1 MiB chunks, each copied once more (what any
// demuxer does at least: get the bytes and hand them out).
Demuxed floor_read(const std::string &path);
// open, read of the first 4 KiB, close.
bool floor_header(const std::string &path);

// One object's landing after a seek.
struct Landing {
    bool found = false;
    int64_t time_us = 0;  // presentation time of the object delivered, preroll excluded
};

// A reader kept open for seeking. Targets are in microseconds from the start
// of the presentation (the preroll excluded), as both libraries report
// their objects' times. The landing is the next object for asf_seek; for the
// precise seek and libavformat the next object of the stream they seek on
// (the first video stream, else the first audio stream: the one a player
// starts decoding from).
class Seeker {
public:
    virtual ~Seeker() = default;
    virtual bool ok() const = 0;
    // Seeks to `target_us` (backward: at or before it; forward: at or
    // after it), then reads the next object.
    virtual Landing seek(int64_t target_us) = 0;
};

// Precise and libavformat seek either way; asf_seek backward only.
enum class AsfSeekKind { Coarse, Precise };
enum class Direction { Backward, Forward };
std::unique_ptr<Seeker> asfkit_seeker(const std::string &path, Stream s, AsfSeekKind kind,
                                      Direction d = Direction::Backward);

// libavformat, when the benchmark was built with it. Usual: the format
// probed, as avformat_open_input is mostly called. Lean: the format named,
// AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN, a log callback that drops
// everything.
enum class Setup { Usual, Lean };
bool libav_available();
Demuxed libav_demux(const std::string &path, Setup setup = Setup::Usual, int64_t limit = -1);
bool libav_header(const std::string &path, Setup setup = Setup::Usual);
std::unique_ptr<Seeker> libav_seeker(const std::string &path, Direction d = Direction::Backward);
// The play duration libavformat reports, microseconds; -1 unknown.
int64_t libav_duration(const std::string &path);

// asfkit's view of a file: play duration (preroll excluded) in microseconds,
// -1 when the header does not parse.
int64_t asfkit_duration(const std::string &path);

// A finished child process.
struct ChildRun {
    bool ok = false;       // started and exited with status 0
    int status = -1;       // exit status, -1 when it did not exit normally
    double seconds = 0;    // wall time
    int64_t peak_kib = 0;  // peak resident size
};
// Runs argv with standard output and error on /dev/null.
ChildRun run_child(const std::vector<std::string> &argv);

// Writes hour.asf (with a Simple Index) and hour-noindex.asf into dir unless
// they are there: an hour whose bit rate changes tenfold between segments.
bool write_hour_files(const std::string &dir);

// Writes huge-objects.asf and sparse-index.asf into dir unless they are
// there: sparse files of 1 GiB and 1.8 GB (bench/hostile_files.cpp).
bool write_hostile_files(const std::string &dir);

// Copies src to dst with read()/write() in 1 MiB blocks; with `sync`,
// fsync before the close.
bool copy_file(const std::string &src, const std::string &dst, bool sync = false);

// The library's header editor: the Content Description's title replaced by
// `title` (ASCII), the author kept as the inputs have it, in place through
// the buffered stream (asf_set_header_object). True when it reports
// ASF_EDIT_OK.
bool asfkit_set_title(const std::string &path, const std::string &title);
// The same title through the tag editor over a descriptor (as an app edits
// a file it was handed), its journal at journal: a committed, synced edit.
bool asfkit_set_title_fd(const std::string &path, const std::string &journal, const std::string &title);

// A copy of src as a live recording leaves it: the broadcast flag set, the
// counts and sizes 0 (the Data Object's 50), the index behind the data cut
// off. What `asfkit repair` mends in the bench.
bool make_live_copy(const std::string &src, const std::string &dst);

}  // namespace bench

#endif
