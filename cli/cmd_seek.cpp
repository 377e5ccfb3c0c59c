// asfkit seek: where asf_seek leaves the reader, and what it delivers there.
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

const Command kSeekCommand = {
    "seek",
    "Usage: asfkit seek FILE SECONDS [--backward] [--json]\n"
    "\n"
    "Seeks with asf_seek and shows where the reader was left (byte position\n"
    "and data packet) and the first media object delivered from there.\n"
    "SECONDS is a presentation time on the scale that 'asfkit packets'\n"
    "prints, the preroll taken off; the tool adds the preroll back, because\n"
    "asf_seek compares with the objects' stored times. Damage the header or\n"
    "the index show is reported and exits 6.\n"
    "\n"
    "  --backward   use the index entry at or before the time (default: forward)\n"
    "  --json       one JSON object instead of text\n",
    {{"backward", false}, {"json", false}},
    2,
};

namespace {

// A bound that keeps seconds × 10^6 far inside 64 bits: about 31 years.
constexpr double kMaxSeconds = 1e9;

struct SeekOutcome {
    int64_t target_ms;      // as asked, preroll excluded
    int64_t seek_time_us;   // as given to asf_seek
    bool backward;
    int result;
    int64_t position;
    int64_t packet;         // data packet at the position; -1 outside the packet grid
    bool has_object;
    ObjectLine object;
    DamageReport damage;
};

SeekOutcome seek_and_read(const AsfFile &file, double seconds, bool backward) {
    asf_context_t *ctx = file.ctx();
    SeekOutcome s{};
    s.target_ms = static_cast<int64_t>(std::llround(seconds * 1000.0));
    s.seek_time_us = static_cast<int64_t>(std::llround(seconds * 1e6)) + static_cast<int64_t>(asf_preroll(ctx)) * 1000;
    if (s.seek_time_us < 0) s.seek_time_us = 0;
    s.backward = backward;
    // Damage known from the header and the index. Reading after a seek starts
    // inside the data, where objects begun before the position are missing
    // their start by design: that is no loss of the file's.
    s.damage = damage_of(file);
    s.result = asf_seek(ctx, s.seek_time_us, backward ? 1 : 0);
    s.position = file.position();
    PacketReader reader(file);
    if (PacketPtr pkt = reader.next()) {
        s.has_object = true;
        s.object = object_line(pkt.get(), ctx);
    }
    s.packet = s.damage.geometry.packet_at(s.position);
    return s;
}

void print_text(const SeekOutcome &s) {
    print_row("target", std::to_string(s.target_ms) + " ms (asf_seek time " + std::to_string(s.seek_time_us) +
                            " us, " + (s.backward ? "backward" : "forward") + ")");
    print_row("result", std::to_string(s.result));
    print_row("position", s.damage.geometry.locate(s.position));
    print_row("first object", s.has_object ? object_text(s.object) : "none");
}

void print_json(const AsfFile &file, const SeekOutcome &s) {
    Json json(stdout);
    json.begin_object();
    json.field("file", file.path());
    json.field("target_ms", s.target_ms);
    json.field("seek_time_us", s.seek_time_us);
    json.field("direction", s.backward ? "backward" : "forward");
    json.field("result", s.result);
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
    AsfFile file;
    int rc = file.open(args.positional[0]);
    if (rc == kExitOk) rc = file.parse(HeaderParse::kWithIndex);
    if (rc != kExitOk) return rc;
    SeekOutcome s = seek_and_read(file, seconds, args.has("backward"));
    if (args.has("json")) {
        print_json(file, s);
    } else {
        print_text(s);
    }
    s.damage.print(file.name());
    if (s.result != 0) {
        int code = fail(kExitNotFound, "'%s': asf_seek found no media object within 4 s of %lld ms (result %d)",
                    file.name(), static_cast<long long>(s.target_ms), s.result);
        return s.damage.any() ? kExitDamagedData : code;
    }
    if (!s.has_object) {
        int code = fail(kExitNotFound, "'%s': no media object from %s on", file.name(),
                        s.damage.geometry.locate(s.position).c_str());
        return s.damage.any() ? kExitDamagedData : code;
    }
    return s.damage.any() ? kExitDamagedData : kExitOk;
}

}  // namespace cli
