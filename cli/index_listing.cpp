/*
 * Turns index entries into times and byte positions, and prints or checks them. index_entry does
 * the arithmetic for one entry; the JSON and the bounds check both work from its result, so they
 * agree on where an entry points. collect_index_object reshapes the Index Object's columns into
 * IndexFacts, which lets both kinds of index take the same path. Wrong entries are counted across
 * all indexes and reported as one finding.
 */
#include "index_listing.h"

#include <cinttypes>
#include <cstdio>

namespace cli {

IndexEntry index_entry(const IndexFacts &ix, uint32_t i, const FileGeometry &g) {
    int64_t time_ms = -1;
    // The division tests for overflow before the multiplication, and i == 0 is taken first because
    // it cannot divide. With an interval of 10000000, entry 3 gives 30000000 units, or 3000 ms; a
    // negative interval leaves -1.
    if (ix.interval >= 0 && (i == 0 || ix.interval <= INT64_MAX / i)) {
        time_ms = units_to_ms(ix.interval * static_cast<int64_t>(i));
    }
    // Packet numbers and the packet size are both 32-bit: the product fits.
    if (ix.index_object && ix.packets[i] == kNoIndexPacket) return {i, time_ms, 0, -1, false, true};
    uint64_t bytes = static_cast<uint64_t>(ix.packets[i]) * static_cast<uint32_t>(g.packet_size);
    int64_t pos = g.data_offset + static_cast<int64_t>(bytes);
    // A packet that would start exactly at the file size has no byte in the file, so it counts as
    // beyond the end.
    return {i, time_ms, ix.packets[i], pos, pos >= g.file_size, false};
}

IndexObjectColumns collect_index_object(asf_context_t *ctx) {
    IndexObjectColumns out;
    int columns = asf_index_object_stream_count(ctx);
    int64_t entries = asf_index_object_entry_count(ctx);
    // Sized once, before any column points into it. The columns of a copied result would still
    // point into the original's packets, so move the result or keep the original alive.
    out.packets.resize(columns > 0 ? static_cast<size_t>(columns) : 0);
    for (int c = 0; c < columns; ++c) {
        std::vector<uint32_t> &packets = out.packets[static_cast<size_t>(c)];
        for (int64_t i = 0; i < entries; ++i) {
            int64_t p = asf_index_object_packet(ctx, c, i);
            packets.push_back(p >= 0 ? static_cast<uint32_t>(p) : kNoIndexPacket);
        }
        IndexFacts f;
        f.stream = asf_index_object_stream(ctx, c);
        f.interval = asf_index_object_interval_ms(ctx) * 10000;
        f.count = static_cast<uint32_t>(packets.size());
        // Taken after the last push_back, since growth may move the array.
        f.packets = packets.data();
        f.index_object = true;
        out.columns.push_back(f);
    }
    return out;
}

std::string index_entry_text(const IndexEntry &e) {
    // With every number at its widest the line has 110 characters, so it is not cut.
    char buf[160];
    if (e.none) {
        std::snprintf(buf, sizeof buf, "entry=%" PRIu32 " time_ms=%" PRId64 " packet=none", e.number, e.time_ms);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "entry=%" PRIu32 " time_ms=%" PRId64 " packet=%" PRIu32 " pos_bytes=%" PRId64 "%s",
                  e.number, e.time_ms, e.packet, e.pos, e.beyond_end ? " beyond_end=true" : "");
    return buf;
}

std::string index_summary(const IndexFacts &ix) {
    // An interval of 0 maps no time to an entry (a cut object reads as one).
    std::string interval =
        ix.interval > 0 ? ", one every " + std::to_string(units_to_ms(ix.interval)) + " ms" : ", no interval";
    return std::string(ix.index_object ? "index object" : "index") + " of stream " + std::to_string(ix.stream) +
           ": " + std::to_string(ix.count) +
           (ix.count == 1 ? " entry" : " entries") + interval;
}

void index_json(Json &json, const IndexFacts &ix, const FileGeometry &g) {
    json.begin_object();
    json.field("stream", ix.stream);
    json.field("interval_100ns", ix.interval);
    json.field("interval_ms", units_to_ms(ix.interval));
    json.field("entry_count", ix.count);
    json.key("entries").begin_array();
    for (uint32_t i = 0; i < ix.count; ++i) {
        IndexEntry e = index_entry(ix, i, g);
        json.begin_object();
        json.field("entry", e.number);
        json.field("time_ms", e.time_ms);
        // Both keys are written as null instead of being left out, so every entry has the same
        // keys.
        if (e.none) {
            json.key("packet").null();
            json.key("pos_bytes").null();
        } else {
            json.field("packet", e.packet);
            json.field("pos_bytes", e.pos);
        }
        json.field("beyond_end", e.beyond_end);
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

std::string entry_bound_problem(const IndexFacts &ix, const IndexEntry &e, const FileGeometry &g) {
    // Both ends are tested because a cut file can end before its stated data end. An entry that
    // names no packet has position -1 and passes.
    if (e.pos < g.data_end && e.pos < g.file_size) return std::string();
    return "entry " + std::to_string(e.number) + " of the index of stream " + std::to_string(ix.stream) +
           " points at data packet " + std::to_string(e.packet) + ", " + g.locate(e.pos) +
           (e.pos < g.file_size ? ", behind the data" : "");
}

void EntryProblems::add(const std::string &problem) {
    // Only the first text is stored, so memory stays small however many entries are wrong.
    if (count_++ == 0) first_ = problem;
}

void EntryProblems::report(std::vector<std::string> &out) const {
    if (count_ == 1) out.push_back(first_);
    if (count_ > 1) out.push_back(std::to_string(count_) + " index entries are wrong; the first: " + first_);
}

void check_index_bounds(const std::vector<IndexFacts> &indexes, const FileGeometry &g, std::vector<std::string> &out) {
    EntryProblems problems;
    for (const IndexFacts &ix : indexes) {
        for (uint32_t i = 0; i < ix.count; ++i) {
            std::string problem = entry_bound_problem(ix, index_entry(ix, i, g), g);
            if (!problem.empty()) problems.add(problem);
        }
    }
    problems.report(out);
}

}  // namespace cli
