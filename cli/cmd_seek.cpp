// asfkit seek: where asf_seek_key (or asf_seek with --coarse) leaves the
// reader, and what it delivers there.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "asf_file.h"
#include "damage_report.h"
#include "commands.h"
#include "diagnostics.h"
#include "exit_codes.h"
#include "json.h"
#include "object_line.h"
#include "packet_reader.h"
#include "text_output.h"

namespace cli {

// Performs one seek and shows where it left the reader and which object came next. run_seek checks
// the arguments, opens and parses the file with its index, and calls seek_and_read, which does the
// seeking and reading and returns a SeekOutcome. That record is printed as text or JSON even when
// the seek failed. The exit code is chosen last, from the library's result, the damage report and
// whether an object was delivered.
const Command kSeekCommand = {
    "seek",
    "Usage: asfkit seek FILE SECONDS [--backward] [--stream N] [--coarse] [--json]\n"
    "\n"
    "Seeks with asf_seek_key to the key object of one stream at or after the\n"
    "time (at or before it with --backward) and shows where the reader was\n"
    "left (byte position and data packet), the key object delivered from\n"
    "there and how far it lies from the time. SECONDS is a presentation time\n"
    "on the scale that 'asfkit packets' prints, the preroll taken off. Every\n"
    "object of an audio stream counts as a key. Damage the header or the\n"
    "index show is reported and exits 6.\n"
    "\n"
    "  --backward   the key object at or before the time (default: at or after)\n"
    "  --stream N   seek in stream N (default: the first video stream, else\n"
    "               the first audio stream)\n"
    "  --coarse     asf_seek instead: the first object of any stream from a\n"
    "               packet within 4 s of the time (the tool adds the preroll\n"
    "               back, as asf_seek compares with the stored times)\n"
    "  --json       one JSON object instead of text\n",
    {{"backward", false}, {"stream", true}, {"coarse", false}, {"json", false}},
    2,
};

namespace {

// A bound that keeps seconds × 10^6 far inside 64 bits: about 31 years.
constexpr double kMaxSeconds = 1e9;
constexpr int64_t kMaxStreamNumber = 127;  // 7 bits in the payload header

struct SeekOutcome {
    int64_t target_ms;      // as asked, preroll excluded
    int64_t seek_time_us;   // as given to asf_seek or asf_seek_key
    bool backward;
    bool coarse;
    int stream;             // asf_seek_key's stream; 0 with --coarse
    int result;
    int64_t position;
    int64_t packet;         // data packet at the position; -1 outside the packet grid
    bool has_object;
    ObjectLine object;
    DamageReport damage;
    bool before_first_key = false;  // backward, none before: the first key object instead
};

// The stream asf_seek_key takes for stream 0: the first video stream
// declared, else the first audio stream (the list holds the last declared
// first).
int default_stream(asf_context_t *ctx) {
    // 2 is the library's type for video and 1 its type for audio, so audio is looked at only after
    // no video stream was found. Counting the index down meets the stream declared first before
    // the later ones. With neither type present the result is 0.
    for (int type : {2, 1}) {
        for (int i = asf_stream_count(ctx) - 1; i >= 0; --i) {
            asf_stream_t *st = asf_stream(ctx, i);
            if (asf_stream_type(st) == type) return asf_stream_id(st);
        }
    }
    return 0;
}

bool has_stream(asf_context_t *ctx, int number) {
    for (int i = 0; i < asf_stream_count(ctx); ++i)
        if (asf_stream_id(asf_stream(ctx, i)) == number) return true;
    return false;
}

SeekOutcome seek_and_read(const AsfFile &file, double seconds, bool backward, bool coarse, int stream) {
    asf_context_t *ctx = file.ctx();
    SeekOutcome s{};
    s.target_ms = static_cast<int64_t>(std::llround(seconds * 1000.0));
    const int64_t target_us = static_cast<int64_t>(std::llround(seconds * 1e6));
    s.seek_time_us = coarse ? target_us + static_cast<int64_t>(asf_preroll(ctx)) * 1000 : target_us;
    if (s.seek_time_us < 0) s.seek_time_us = 0;
    s.backward = backward;
    s.coarse = coarse;
    s.stream = coarse ? 0 : (stream != 0 ? stream : default_stream(ctx));
    // Damage known from the header and the index. Reading after a seek starts
    // inside the data, where objects begun before the position are missing
    // their start by design: that is no loss of the file's.
    s.damage = damage_of(file);
    s.result = coarse ? asf_seek(ctx, s.seek_time_us, backward ? 1 : 0)
                      : asf_seek_key(ctx, s.seek_time_us, s.stream, backward ? 1 : 0);
    // No key object at or before the time (a target before the stream's
    // first, seek 0 where video starts at 23 ms): the first key object, as
    // Java's seekTo(ms, SEEK_TO_PREVIOUS_SYNC) lands.
    if (!coarse && backward && s.result == 1) {
        s.result = asf_seek_key(ctx, 0, s.stream, 0);
        s.before_first_key = s.result == 0;
    }
    s.position = file.position();
    PacketReader reader(file);
    // asf_seek hands over the first object of any stream; asf_seek_key the
    // key object as the first of its stream, when it found one.
    while (PacketPtr pkt = coarse || s.result == 0 ? reader.next() : nullptr) {
        if (!coarse && asf_stream_id(asf_stream_from_packet(pkt.get())) != s.stream) continue;
        s.has_object = true;
        s.object = object_line(pkt.get(), ctx);
        break;
    }
    s.packet = s.damage.geometry.packet_at(s.position);
    return s;
}

void print_text(const SeekOutcome &s) {
    const std::string direction = s.backward ? "backward" : "forward";
    if (s.coarse) {
        print_row("target", std::to_string(s.target_ms) + " ms (asf_seek time " + std::to_string(s.seek_time_us) +
                                " us, " + direction + ")");
    } else {
        print_row("target", std::to_string(s.target_ms) + " ms (asf_seek_key, stream " + std::to_string(s.stream) +
                                ", " + direction +
                                (s.before_first_key ? "; none at or before it: the stream's first key object" : "") +
                                ")");
    }
    print_row("result", std::to_string(s.result));
    print_row("position", s.damage.geometry.locate(s.position));
    print_row("first object", s.has_object ? object_text(s.object) : "none");
    if (!s.coarse && s.has_object) print_row("distance", std::to_string(s.object.pts_ms - s.target_ms) + " ms");
}

void print_json(const AsfFile &file, const SeekOutcome &s) {
    Json json(stdout);
    json.begin_object();
    json.field("file", file.path());
    json.field("target_ms", s.target_ms);
    json.field("seek_time_us", s.seek_time_us);
    json.field("direction", s.backward ? "backward" : "forward");
    json.field("method", s.coarse ? "asf_seek" : "asf_seek_key");
    json.key("stream");
    if (s.coarse) {
        json.null();
    } else {
        json.value(static_cast<int64_t>(s.stream));
    }
    json.field("result", s.result);
    json.field("before_first_key", s.before_first_key);
    json.field("pos_bytes", s.position);
    json.field("pos_beyond_end", s.damage.geometry.beyond_end(s.position));
    json.key("packet");
    if (s.packet >= 0) {
        json.value(s.packet);
    } else {
        json.null();
    }
    json.key("object");
    if (s.has_object) {
        object_json(json, s.object);
    } else {
        json.null();
    }
    json.key("distance_ms");
    if (!s.coarse && s.has_object) {
        json.value(s.object.pts_ms - s.target_ms);
    } else {
        json.null();
    }
    s.damage.write_json(json);
    json.end_object();
}

}  // namespace

int run_seek(const Args &args) {
    double seconds = 0;
    if (!parse_seconds(args.positional[1], kMaxSeconds, seconds)) {
        return fail(kExitUsage, "bad SECONDS '%s' (a number from 0 to %.0f)", args.positional[1].c_str(),
                    kMaxSeconds);
    }
    int64_t stream = 0;
    // 0 stays the mark for "no stream given", since the accepted range starts at 1. seek_and_read
    // replaces it with the default stream.
    if (args.has("stream") && !parse_int(args.value("stream"), 1, kMaxStreamNumber, stream)) {
        return fail(kExitUsage, "bad stream number '%s' (1 to %lld)", args.value("stream").c_str(),
                    static_cast<long long>(kMaxStreamNumber));
    }
    const bool coarse = args.has("coarse");
    // Refused before the file is opened: asf_seek takes no stream, so the option would have no
    // effect there.
    if (coarse && stream != 0) return fail(kExitUsage, "--stream goes with the key seek, not with --coarse");
    AsfFile file;
    int rc = file.open(args.positional[0]);
    if (rc == kExitOk) rc = file.parse(HeaderParse::kWithIndex);
    if (rc != kExitOk) return args.has("json") ? failure_document(file, rc) : rc;
    // Checked before the seek so that a wrong number is reported as a usage error and not as a key
    // object that was not found.
    if (stream != 0 && !has_stream(file.ctx(), static_cast<int>(stream))) {
        return fail(kExitUsage, "'%s' has no stream %lld", file.name(), static_cast<long long>(stream));
    }
    SeekOutcome s = seek_and_read(file, seconds, args.has("backward"), coarse, static_cast<int>(stream));
    if (args.has("json")) {
        print_json(file, s);
    } else {
        print_text(s);
    }
    // Printed after the outcome and ahead of the exit code decisions, so the damage is reported on
    // each of the return paths below.
    s.damage.print(file.name());
    if (s.result != 0 && s.coarse) {
        int code = fail(kExitNotFound, "'%s': asf_seek found no media object within 4 s of %lld ms (result %d)",
                    file.name(), static_cast<long long>(s.target_ms), s.result);
        // Damage outranks "not found": the message has been given, but on a damaged file the
        // missing object may be a result of the damage, and the exit code says so. The two later
        // failure branches follow the same rule.
        return s.damage.any() ? kExitDamagedData : code;
    }
    // Stands before the general test for a nonzero result, which would report unreadable data as
    // "not found". It exits as damaged even when the report from the header and index is empty.
    if (s.result == 3) {
        return fail(kExitDamagedData, "'%s': the data could not be read while seeking (asf_seek_key result 3)",
                    file.name());
    }
    if (s.result != 0) {
        int code = s.result == 1
                       ? fail(kExitNotFound, "'%s': no key object of stream %d %s %lld ms (asf_seek_key result 1)",
                              file.name(), s.stream, s.backward ? "at or before" : "at or after",
                              static_cast<long long>(s.target_ms))
                       : fail(kExitNotFound, "'%s': nothing to seek in (asf_seek_key result %d)", file.name(),
                              s.result);
        return s.damage.any() ? kExitDamagedData : code;
    }
    // The seek can succeed and the reader still end before it delivers a matching object, so a
    // result of 0 alone is not enough for success.
    if (!s.has_object) {
        int code = fail(kExitNotFound, "'%s': no media object from %s on", file.name(),
                        s.damage.geometry.locate(s.position).c_str());
        return s.damage.any() ? kExitDamagedData : code;
    }
    return s.damage.any() ? kExitDamagedData : kExitOk;
}

}  // namespace cli
