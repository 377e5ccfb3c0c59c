// What a command found lost or inconsistent in a file: the library's damage
// counters (asf_get_damage) and what the tool saw itself (calls of
// asf_parse that passed a bad header, a reader that stopped before the end
// of the data, index entries that lead nowhere). Every listing command
// reports it the same way: messages on standard error, "complete" and a
// "damage" block in its JSON, exit 6 when anything was found.
#ifndef ASFKIT_CLI_DAMAGE_REPORT_H
#define ASFKIT_CLI_DAMAGE_REPORT_H

#include <asfkit/asfkit.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file_geometry.h"
#include "json.h"

namespace cli {

class AsfFile;

struct DamageReport {
    asf_damage_t counts{};
    int64_t bad_header_calls = 0;  // asf_parse results of 2
    bool stopped_early = false;    // inside a Data Object of known size, packets still due
    int64_t stop_pos = -1;
    int64_t objects = 0;           // media objects delivered before the stop
    int64_t late_objects = 0;      // objects timed beyond the header's duration, preroll and a slack
    int64_t first_late_ms = 0;     // the first of them: its time (preroll excluded) and position
    int64_t first_late_pos = -1;
    int64_t duration_ms = 0;       // the header's, preroll excluded
    int64_t preroll_ms = 0;
    std::vector<std::string> index_problems;
    FileGeometry geometry;
    int64_t declared_packets = 0;  // File Properties' Data Packets Count
    int64_t data_object_packets = 0;  // the Data Object's Total Data Packets
    int64_t data_object_size = 0;     // its Object Size
    // The library's verdict on the file (asf_repair_verdict over a repair
    // plan: ASF_VERDICT_*, -1 when it was not asked), the plan's damage that
    // the reading above did not see, and its notes and what a repair would
    // complete, in the words repair prints.
    int verdict = -1;
    std::vector<std::string> repair_damage;
    std::vector<std::string> notes;

    bool any() const;
    int64_t bytes_missing() const { return counts.bytes_missing; }
    // One sentence per finding, positions described against the file.
    std::vector<std::string> findings() const;
    // Each finding as "asfkit: 'FILE': ..." on standard error.
    void print(const char *file) const;
    // "complete" and the "damage" block into the current JSON object.
    void write_json(Json &json) const;
};

// The library's counters of the file's context and its geometry; the caller
// adds what it saw.
DamageReport damage_of(const AsfFile &file);

// The library's one verdict on the file: a repair plan over its byte stream
// (one walk over every data packet, nothing assembled). ASF_REPAIR_OK with
// *report filled, or the plan's failure (asf_repair_plan).
int plan_verdict(const AsfFile &file, asf_repair_report_t *report);

// Adds that verdict to what the reading found: damage a repair would mend or
// name is damage here too, and the notes are the repair's.
void add_repair_verdict(DamageReport &d, const asf_repair_report_t &r);

}  // namespace cli

#endif
