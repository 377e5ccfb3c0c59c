// asfkit packets: every media object in delivery order.
#include <cstdio>
#include <string>

#include "asf_file.h"
#include "commands.h"
#include "diagnostics.h"
#include "exit_codes.h"
#include "header_facts.h"
#include "json.h"
#include "object_line.h"
#include "packet_reader.h"

namespace cli {

// Streams one line or JSON record per media object while the file is being read, then passes
// judgement on the data. run_packets checks the stream number, opens and parses the file with its
// index, and confirms that the stream exists before it picks list_text or list_json. Both read
// through to the last packet even under a stream filter and ask the reader for its damage report
// afterwards. Their return value decides between the normal exit code and the one for damaged
// data.
const Command kPacketsCommand = {
    "packets",
    "Usage: asfkit packets FILE [--stream N] [--json]\n"
    "\n"
    "Lists every media object that the packet reader delivers, in delivery\n"
    "order, one line each: stream number, presentation time in ms with the\n"
    "preroll taken off (-1 for none), size in bytes, key-frame flag, file\n"
    "position of its first payload's data and size of its payload extension\n"
    "data. What the reader lost or passed over on the way (packets, payloads,\n"
    "objects, a cut, an index or header counts that disagree) is reported on\n"
    "standard error, with where, and exits 6.\n"
    "\n"
    "  --stream N   only the objects of stream N\n"
    "  --json       one JSON object instead of text\n",
    {{"stream", true}, {"json", false}},
    1,
};

namespace {

constexpr int64_t kMaxStreamNumber = 127;  // 7 bits in the payload header

// Also appends the file's stream numbers to numbers, as in "1, 2", for the caller's error message.
// The loop therefore does not stop at a match: the text would otherwise list just part of the
// streams.
bool has_stream(asf_context_t *ctx, int number, std::string &numbers) {
    bool found = false;
    for (const StreamFacts &s : collect_streams(ctx)) {
        if (!numbers.empty()) numbers += ", ";
        numbers += std::to_string(s.number);
        if (s.number == number) found = true;
    }
    return found;
}

// Returns whether the data turned out damaged.
bool list_text(const AsfFile &file, int64_t only) {
    PacketReader reader(file);
    while (PacketPtr pkt = reader.next()) {
        ObjectLine o = object_line(pkt.get(), file.ctx());
        if (only == 0 || o.stream == only) std::printf("%s\n", object_text(o).c_str());
    }
    // Asked after the loop has run the reader dry, so that what came to light while reading can be
    // in the report. An earlier call could miss it.
    DamageReport damage = reader.damage();
    damage.print(file.name());
    return damage.any();
}

// The verdict is part of the document, so a damaged file still gives valid
// JSON, with "complete": false.
bool list_json(const AsfFile &file, int64_t only) {
    PacketReader reader(file);
    Json json(stdout);
    json.begin_object();
    json.field("file", file.path());
    json.key("stream");
    if (only != 0) {
        json.value(only);
    } else {
        json.null();
    }
    json.key("objects").begin_array();
    int64_t listed = 0;
    while (PacketPtr pkt = reader.next()) {
        ObjectLine o = object_line(pkt.get(), file.ctx());
        // Skipped objects are not counted: with --stream 2, a file that delivers 100 objects of
        // stream 1 and 40 of stream 2 gives an object_count of 40.
        if (only != 0 && o.stream != only) continue;
        object_json(json, o);
        ++listed;
    }
    json.end_array();
    // The count follows the array because objects are written as they arrive and the total is not
    // known until the reader ends.
    json.field("object_count", listed);
    DamageReport damage = reader.damage();
    damage.write_json(json);
    json.end_object();
    damage.print(file.name());
    return damage.any();
}

}  // namespace

int run_packets(const Args &args) {
    int64_t only = 0;
    // The lower bound of 1 leaves 0 free to mean "no filter" in the rest of the code. --stream 0
    // and --stream 128 are both refused before the file is opened.
    if (args.has("stream") && !parse_int(args.value("stream"), 1, kMaxStreamNumber, only)) {
        return fail(kExitUsage, "bad stream number '%s' (1 to %lld)", args.value("stream").c_str(),
                    static_cast<long long>(kMaxStreamNumber));
    }
    AsfFile file;
    int rc = file.open(args.positional[0]);
    if (rc == kExitOk) rc = file.parse(HeaderParse::kWithIndex);
    if (rc != kExitOk) return args.has("json") ? failure_document(file, rc) : rc;
    std::string numbers;
    if (only != 0 && !has_stream(file.ctx(), static_cast<int>(only), numbers)) {
        return fail(kExitUsage, "'%s' has no stream %lld (its streams: %s)", file.name(),
                    static_cast<long long>(only), numbers.empty() ? "none" : numbers.c_str());
    }
    bool damaged = args.has("json") ? list_json(file, only) : list_text(file, only);
    return damaged ? kExitDamagedData : kExitOk;
}

}  // namespace cli
