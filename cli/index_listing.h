// The Simple Index as the tool shows it, one shape in every command: per
// index its stream, interval and entries, per entry its number, time, data
// packet and that packet's position (flagged when the file does not reach it).
#ifndef ASFKIT_CLI_INDEX_LISTING_H
#define ASFKIT_CLI_INDEX_LISTING_H

#include <cstdint>
#include <string>
#include <vector>

#include "file_geometry.h"
#include "header_facts.h"
#include "json.h"

namespace cli {

struct IndexEntry {
    uint32_t number;
    int64_t time_ms;  // -1 when entry times interval does not fit 64 bits
    uint32_t packet;
    int64_t pos;      // data offset + packet × packet size
    bool beyond_end;  // pos lies past the end of the file
    bool none;        // an Index Object entry that names no packet
};

// The Index Object's columns in the shape of the Simple Indexes: one per
// indexed stream, each holding its packets.
struct IndexObjectColumns {
    std::vector<IndexFacts> columns;
    std::vector<std::vector<uint32_t>> packets;
};
IndexObjectColumns collect_index_object(asf_context_t *ctx);

IndexEntry index_entry(const IndexFacts &ix, uint32_t i, const FileGeometry &g);
// "entry=0 time_ms=0 packet=0 pos_bytes=1103", with " beyond_end=true" when so.
std::string index_entry_text(const IndexEntry &e);
// "index of stream 1: 7 entries, one every 1000 ms"
std::string index_summary(const IndexFacts &ix);
// {"stream", "interval_100ns", "interval_ms", "entry_count", "entries": [...]}
void index_json(Json &json, const IndexFacts &ix, const FileGeometry &g);

// Why an entry cannot be right: its packet lies behind the data or past
// the file's end; "" when it lies inside the data.
std::string entry_bound_problem(const IndexFacts &ix, const IndexEntry &e, const FileGeometry &g);

// Entries found wrong, told as one finding: the count and the first one.
class EntryProblems {
public:
    void add(const std::string &problem);
    // Appends the finding to out, when there is one.
    void report(std::vector<std::string> &out) const;

private:
    int64_t count_ = 0;
    std::string first_;
};

// The bound problems of every entry of every index, into out.
void check_index_bounds(const std::vector<IndexFacts> &indexes, const FileGeometry &g, std::vector<std::string> &out);

}  // namespace cli

#endif
