// asfkit index: the entries of the Simple Index read behind the Data Object.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "asf_file.h"
#include "commands.h"
#include "damage_report.h"
#include "exit_codes.h"
#include "file_geometry.h"
#include "header_facts.h"
#include "index_listing.h"
#include "json.h"

namespace cli {

const Command kIndexCommand = {
    "index",
    "Usage: asfkit index FILE [--json]\n"
    "\n"
    "Lists the entries of each Simple Index the full header parse attached\n"
    "to a stream, then those of each stream's column of the Index Object\n"
    "(which Windows Media files seek through): entry number, time in ms\n"
    "(entry number times the index interval; index times count the\n"
    "preroll, unlike the pts that 'asfkit packets' prints), data packet\n"
    "number and the byte position of that packet (beyond_end=true where the\n"
    "file does not reach it; packet=none for an Index Object entry that\n"
    "names none). A file without either index prints \"no index\" and\n"
    "succeeds; an index or header found damaged is reported and exits 6.\n"
    "\n"
    "  --json   one JSON object instead of text\n",
    {{"json", false}},
    1,
};

namespace {

// The caller joins both kinds of index into one list, so an empty list here means that the file
// has neither. Entries are derived one at a time from the index and the file's geometry, and
// printed at once.
void print_text(const std::vector<IndexFacts> &indexes, const FileGeometry &g) {
    if (indexes.empty()) std::printf("no index\n");
    for (const IndexFacts &ix : indexes) {
        std::printf("%s\n", index_summary(ix).c_str());
        for (uint32_t i = 0; i < ix.count; ++i) std::printf("%s\n", index_entry_text(index_entry(ix, i, g)).c_str());
    }
}

// Keeps the two kinds of index in separate arrays, which are written even when empty, so a reader
// finds both keys in each document. The damage fields go into the same object, before it is
// closed.
void print_json(const AsfFile &file, const std::vector<IndexFacts> &indexes, const std::vector<IndexFacts> &columns,
                const DamageReport &damage) {
    Json json(stdout);
    json.begin_object();
    json.field("file", file.path());
    json.key("indexes").begin_array();
    for (const IndexFacts &ix : indexes) index_json(json, ix, damage.geometry);
    json.end_array();
    json.key("index_object").begin_array();
    for (const IndexFacts &ix : columns) index_json(json, ix, damage.geometry);
    json.end_array();
    damage.write_json(json);
    json.end_object();
}

}  // namespace

int run_index(const Args &args) {
    AsfFile file;
    int rc = file.open(args.positional[0]);
    // The parse must be the one with the index, since the header alone does not reach the Simple
    // Index behind the data.
    if (rc == kExitOk) rc = file.parse(HeaderParse::kWithIndex);
    // With --json a failure still yields a document on standard output; failure_document hands
    // back rc, so the exit code is the same in both forms.
    if (rc != kExitOk) return args.has("json") ? failure_document(file, rc) : rc;
    std::vector<IndexFacts> indexes = collect_indexes(file.ctx());
    IndexObjectColumns index_object = collect_index_object(file.ctx());
    // Besides the findings, the report carries the geometry that both printers need to turn
    // entries into byte positions.
    DamageReport damage = damage_of(file);
    if (args.has("json")) {
        print_json(file, indexes, index_object.columns, damage);
    } else {
        // The Index Object's columns follow the Simple Indexes; "no index"
        // only when the file has neither.
        std::vector<IndexFacts> all = indexes;
        all.insert(all.end(), index_object.columns.begin(), index_object.columns.end());
        print_text(all, damage.geometry);
    }
    // Done for text and JSON alike, after the listing: damage does not suppress the entries, it
    // changes the exit code.
    damage.print(file.name());
    return damage.any() ? kExitDamagedData : kExitOk;
}

}  // namespace cli
