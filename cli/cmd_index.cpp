// asfkit index: the entries of the Simple Index read behind the Data Object.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "asf_file.h"
#include "commands.h"
#include "exit_codes.h"
#include "header_facts.h"
#include "json.h"

namespace cli {

const Command kIndexCommand = {
    "index",
    "Usage: asfkit index FILE [--json]\n"
    "\n"
    "Lists the entries of each Simple Index the full header parse attached\n"
    "to a stream: entry number, time in ms (entry number times the index\n"
    "interval; index times count the preroll, unlike the pts that 'asfkit\n"
    "packets' prints), data packet number and the byte offset of that packet.\n"
    "A file without a Simple Index prints \"no index\" and succeeds.\n"
    "\n"
    "  --json   one JSON object instead of text\n",
    {{"json", false}},
    1,
};

namespace {

struct Entry {
    uint32_t number;
    int64_t time_ms;  // -1 when entry times interval does not fit 64 bits
    uint32_t packet;
    int64_t offset;
};

Entry entry_of(const IndexFacts &ix, uint32_t i, asf_context_t *ctx) {
    int64_t time_ms = -1;
    if (ix.interval >= 0 && (i == 0 || ix.interval <= INT64_MAX / i)) {
        time_ms = units_to_ms(ix.interval * static_cast<int64_t>(i));
    }
    // Packet numbers and the packet size are both 32-bit: the product fits.
    uint64_t bytes = static_cast<uint64_t>(ix.packets[i]) * static_cast<uint32_t>(asf_max_packet_size(ctx));
    return {i, time_ms, ix.packets[i], asf_dataobject_offset(ctx) + static_cast<int64_t>(bytes)};
}

void print_text(const std::vector<IndexFacts> &indexes, asf_context_t *ctx) {
    if (indexes.empty()) std::printf("no index\n");
    for (const IndexFacts &ix : indexes) {
        std::printf("index of stream %d: %" PRIu32 " entries, one every %" PRId64 " ms\n", ix.stream, ix.count,
                    units_to_ms(ix.interval));
        for (uint32_t i = 0; i < ix.count; ++i) {
            Entry e = entry_of(ix, i, ctx);
            std::printf("entry=%" PRIu32 " time=%" PRId64 " packet=%" PRIu32 " offset=%" PRId64 "\n", e.number,
                        e.time_ms, e.packet, e.offset);
        }
    }
}

void print_json(const AsfFile &file, const std::vector<IndexFacts> &indexes) {
    Json json(stdout);
    json.begin_object();
    json.field("file", file.path());
    json.key("indexes").begin_array();
    for (const IndexFacts &ix : indexes) {
        json.begin_object();
        json.field("stream", ix.stream);
        json.field("interval", ix.interval);
        json.field("interval_ms", units_to_ms(ix.interval));
        json.key("entries").begin_array();
        for (uint32_t i = 0; i < ix.count; ++i) {
            Entry e = entry_of(ix, i, file.ctx());
            json.begin_object();
            json.field("entry", e.number);
            json.field("time_ms", e.time_ms);
            json.field("packet", e.packet);
            json.field("offset", e.offset);
            json.end_object();
        }
        json.end_array();
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

}  // namespace

int run_index(const Args &args) {
    AsfFile file;
    int rc = file.open(args.positional[0]);
    if (rc == kExitOk) rc = file.parse(HeaderParse::kWithIndex);
    if (rc != kExitOk) return rc;
    std::vector<IndexFacts> indexes = collect_indexes(file.ctx());
    if (args.has("json")) {
        print_json(file, indexes);
    } else {
        print_text(indexes, file.ctx());
    }
    return kExitOk;
}

}  // namespace cli
