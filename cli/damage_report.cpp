/*
 * Collects what is known to be wrong with a file and puts it into words, JSON and a yes or no.
 * damage_of takes a snapshot of the context's damage counts, header figures and index bounds;
 * damage met by later reading is not in it. A caller can then add a repair plan's findings, by
 * passing the report plan_verdict fills to add_repair_verdict. any() decides whether the file
 * counts as damaged, while findings() builds the sentences that both print and write_json give
 * out, so the two outputs agree.
 */
#include "damage_report.h"

#include <cstdio>

#include "asf_file.h"
#include "diagnostics.h"
#include "header_facts.h"
#include "index_listing.h"

namespace cli {

namespace {

// These words are the "kind" values of the JSON output, so changing one changes what scripts read.
// write_place handles ASF_DAMAGE_NONE itself and does not ask for its name.
const char *kind_name(int kind) {
    switch (kind) {
    case ASF_DAMAGE_PACKET: return "packet";
    case ASF_DAMAGE_PAYLOAD: return "payload";
    case ASF_DAMAGE_OBJECT: return "object";
    case ASF_DAMAGE_TRUNCATED: return "truncated";
    case ASF_DAMAGE_INDEX: return "index";
    case ASF_DAMAGE_HEADER: return "header";
    default: return "none";
    }
}

// The kind of a damage position, as the messages tell it.
const char *kind_text(int kind) {
    switch (kind) {
    case ASF_DAMAGE_PACKET: return "a data packet passed over";
    case ASF_DAMAGE_PAYLOAD: return "a payload skipped";
    case ASF_DAMAGE_OBJECT: return "a media object dropped";
    case ASF_DAMAGE_TRUNCATED: return "the file cut short";
    case ASF_DAMAGE_INDEX: return "the index cut short";
    case ASF_DAMAGE_HEADER: return "header counts";
    default: return "damage";
    }
}

// Only 1 takes the singular, so 0 gives "0 payloads". The two forms may be whole phrases, which
// lets a caller make the verb agree: "1 media object is", "2 media objects are".
std::string plural(int64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A span of time as a reader takes it in: "3.7 s", "12 min", "35 days".
std::string span_text(int64_t ms) {
    // Each unit starts at two of itself, hours at 120 min and days at 48 h: 119000 ms gives "119
    // s", 120000 ms "2 min". These bounds also keep the values below 1000, where %.3g would change
    // to exponent form; only days can grow that far.
    char buf[64];
    double v = static_cast<double>(ms);
    if (ms < 0) {
        std::snprintf(buf, sizeof buf, "%lld ms", static_cast<long long>(ms));
    } else if (ms < 120000) {
        std::snprintf(buf, sizeof buf, "%.3g s", v / 1000);
    } else if (ms < 7200000) {
        std::snprintf(buf, sizeof buf, "%.3g min", v / 60000);
    } else if (ms < int64_t{172800000}) {
        std::snprintf(buf, sizeof buf, "%.3g h", v / 3600000);
    } else {
        std::snprintf(buf, sizeof buf, "%.3g days", v / 86400000);
    }
    return buf;
}

// Pairs a bit of header_problems with its name in the JSON array; the sentences for the same bits
// are in findings().
struct HeaderProblem {
    uint32_t bit;
    const char *name;
};

constexpr HeaderProblem kHeaderProblems[] = {
    {ASF_HEADER_PACKET_COUNT, "packet_count"},
    {ASF_HEADER_DATA_SIZE, "data_size"},
    {ASF_HEADER_FILE_SIZE, "file_size"},
};

// Writes null when there was no damage of this kind. With damage at an unknown place, a negative
// pos, the object is still written and only pos_bytes is null, so the kind is not lost.
void write_place(Json &json, const char *name, int kind, int64_t pos, const FileGeometry &g) {
    json.key(name);
    if (kind == ASF_DAMAGE_NONE) {
        json.null();
        return;
    }
    json.begin_object();
    json.field("kind", kind_name(kind));
    json.key("pos_bytes");
    if (pos >= 0) {
        json.value(pos);
    } else {
        json.null();
    }
    json.field("pos_beyond_end", g.beyond_end(pos));
    json.field("where", g.describe(pos));
    json.end_object();
}

}  // namespace

// Needs a context whose header has been parsed. The index is checked only if it was read as well,
// since collect_indexes works on what the context holds.
DamageReport damage_of(const AsfFile &file) {
    DamageReport d;
    asf_get_damage(file.ctx(), &d.counts);
    d.geometry = file_geometry(file.ctx(), file.size());
    // The packet count of the File Properties; the next line takes the Data Object's own. Both are
    // kept because findings() quotes the two side by side when they disagree.
    d.declared_packets = file.ctx()->data_packets_count;
    d.data_object_packets = file.ctx()->total_packets;
    d.data_object_size = file.ctx()->data_size;
    d.duration_ms = asf_duration(file.ctx());
    d.preroll_ms = asf_preroll(file.ctx());
    // Must follow the geometry, against which the index entries are checked.
    check_index_bounds(collect_indexes(file.ctx()), d.geometry, d.index_problems);
    return d;
}

// Fills report only when it returns ASF_REPAIR_OK; on any other result the caller's report is left
// as it was. The plan is made on the context's own io and closed here, so the caller has nothing
// to release.
int plan_verdict(const AsfFile &file, asf_repair_report_t *report) {
    int result = ASF_REPAIR_OK;
    asf_repair_t *plan = asf_repair_plan(file.ctx()->io, &result);
    if (plan == nullptr) return result;
    asf_repair_get_report(plan, report);
    asf_repair_close(plan);
    return ASF_REPAIR_OK;
}

void add_repair_verdict(DamageReport &d, const asf_repair_report_t &r) {
    d.verdict = asf_repair_verdict(&r);
    // The plan's damage lines where the reader's findings said nothing yet;
    // what the reader never judges (time running backwards, the Index
    // Object's entries) in any case.
    const bool seen = d.any();
    // Findings listed here are added even when the reader has already reported damage. seen is
    // taken before the loop because the first push to repair_damage makes any() true, which would
    // then suppress the plan's other findings.
    constexpr uint32_t kPlanAlone = ASF_REPAIR_BACKWARD | ASF_REPAIR_INDEX_OBJECT;
    // Visits the set bits from the lowest up: for found = 5 it tries 1, 2 and 4, skips 2 and stops
    // at 8. The test for 0 ends the loop when bit 31 is set and the shift runs out of the 32 bits.
    for (uint32_t bit = 1; bit != 0 && bit <= r.found; bit <<= 1) {
        if ((r.found & bit) == 0) continue;
        char text[256];
        asf_repair_finding_text(&r, bit, text, sizeof text);
        // Damage is tested first, so a bit that is in both masks counts as damage. The notes of
        // the other two branches do not enter any() and so leave a file undamaged.
        if ((r.damage & bit) != 0) {
            const bool mends = (r.mended & bit) != 0;
            if (!seen || (bit & kPlanAlone) != 0) d.repair_damage.push_back(std::string(text) + (mends ? " (asfkit repair mends it)" : ""));
        } else if ((r.incomplete & bit) != 0) {
            d.notes.push_back(std::string(text) + " (asfkit repair --complete completes it)");
        } else {
            d.notes.push_back(text);
        }
    }
}

// The one test for damage: it sets "complete" in the JSON and, in the commands that ask it, the
// exit code for damaged data. A new kind of damage needs a condition here as well as a sentence in
// findings().
bool DamageReport::any() const {
    const asf_damage_t &c = counts;
    return c.packets_skipped != 0 || c.payloads_skipped != 0 || c.objects_dropped != 0 || bytes_missing() != 0 ||
           c.index_entries_declared != c.index_entries_read || c.header_problems != 0 ||
           c.first_kind != ASF_DAMAGE_NONE || bad_header_calls != 0 || stopped_early || late_objects != 0 ||
           !index_problems.empty() || !repair_damage.empty();
}

std::vector<std::string> DamageReport::findings() const {
    std::vector<std::string> out;
    const asf_damage_t &c = counts;
    const FileGeometry &g = geometry;
    const int64_t missing = bytes_missing();
    // Missing bytes and an early stop share one line, as a file cut short usually shows both; the
    // early stop gets a line of its own only when no bytes are missing.
    if (missing > 0) {
        std::string text = g.describe(g.file_size);
        if (stopped_early) text += ", after " + plural(objects, "media object", "media objects");
        out.push_back(text + ": " + plural(missing, "byte", "bytes") + " that the header declares are missing");
    } else if (stopped_early) {
        // The words "the reader ended at" are left out when the stop lies at or past the end of
        // the file, where describe() alone tells the place.
        out.push_back("the data stops early: " + (stop_pos >= g.file_size ? "" : std::string("the reader ended at ")) +
                      g.describe(stop_pos) + ", after " + plural(objects, "media object", "media objects"));
    }
    std::vector<std::string> lost;
    if (c.packets_skipped > 0) lost.push_back(plural(c.packets_skipped, "data packet", "data packets") + " passed over");
    if (c.payloads_skipped > 0) lost.push_back(plural(c.payloads_skipped, "payload", "payloads") + " skipped");
    if (c.objects_dropped > 0) {
        lost.push_back(plural(c.objects_dropped, "media object", "media objects") + " dropped unfinished (" +
                       plural(c.object_bytes_dropped, "byte", "bytes") + ")");
    }
    // Joins the losses into one line, such as "damaged data: 2 data packets passed over, 1 payload
    // skipped". Bad header calls are mentioned only when none of these counts has anything to
    // tell.
    if (!lost.empty()) {
        std::string text = "damaged data: ";
        for (size_t i = 0; i < lost.size(); ++i) text += (i ? ", " : "") + lost[i];
        out.push_back(text);
    } else if (bad_header_calls > 0) {
        out.push_back(plural(bad_header_calls, "bad packet or payload header was", "bad packet or payload headers were") +
                      " passed over");
    }
    // Gives the first late time both in ms and as a rounded span, because a raw number such as
    // 3024000000 ms does not show at once that it means 35 days.
    if (late_objects > 0) {
        out.push_back(plural(late_objects, "media object is", "media objects are") + " timed beyond the header's " +
                      std::to_string(duration_ms) + " ms and " + std::to_string(preroll_ms) +
                      " ms of preroll: the first at " + std::to_string(first_late_ms) + " ms (" +
                      span_text(first_late_ms) + " in a " + span_text(duration_ms) + " file), " +
                      g.describe(first_late_pos));
    }
    if (c.index_entries_declared != c.index_entries_read) {
        out.push_back("the index is cut short: " + plural(c.index_entries_declared, "entry", "entries") +
                      " declared, " + std::to_string(c.index_entries_read) + " in the file");
    }
    if (c.header_problems & ASF_HEADER_PACKET_COUNT) {
        out.push_back("the File Properties declare " + plural(declared_packets, "data packet", "data packets") +
                      ", the Data Object " + std::to_string(data_object_packets));
    }
    if (c.header_problems & ASF_HEADER_DATA_SIZE) {
        // The size field is unsigned 64 bits; the context keeps it signed.
        out.push_back("the Data Object's size, " + std::to_string(static_cast<uint64_t>(data_object_size)) +
                      " bytes, does not match its " +
                      plural(data_object_packets, "packet", "packets") + " of " +
                      plural(g.packet_size, "byte", "bytes"));
    }
    if (c.header_problems & ASF_HEADER_FILE_SIZE) {
        out.push_back("the File Properties' file size differs from the file's length (" +
                      plural(g.file_size, "byte", "bytes") + ")");
    }
    for (const std::string &p : index_problems) out.push_back(p);
    for (const std::string &p : repair_damage) out.push_back(p);
    if (c.first_kind != ASF_DAMAGE_NONE) {
        std::string text = "first damage: " + g.describe(c.first_pos) + " (" + kind_text(c.first_kind) + ")";
        // The last place is added only if its position or its kind differs from the first; a
        // single damage would otherwise be told twice.
        if (c.last_kind != ASF_DAMAGE_NONE && (c.last_pos != c.first_pos || c.last_kind != c.first_kind)) {
            text += "; last: " + g.describe(c.last_pos) + " (" + kind_text(c.last_kind) + ")";
        }
        out.push_back(text);
    }
    return out;
}

void DamageReport::print(const char *file) const {
    for (const std::string &line : findings()) note("'%s': %s", file, line.c_str());
}

// Adds the keys "complete" and "damage" to an object that the caller has already opened and closes
// afterwards.
void DamageReport::write_json(Json &json) const {
    const asf_damage_t &c = counts;
    json.field("complete", !any());
    json.key("damage").begin_object();
    json.field("packets_skipped", c.packets_skipped);
    json.field("payloads_skipped", c.payloads_skipped);
    json.field("objects_dropped", c.objects_dropped);
    json.field("object_bytes_dropped", c.object_bytes_dropped);
    json.field("bytes_missing", bytes_missing());
    json.field("index_entries_declared", c.index_entries_declared);
    json.field("index_entries_read", c.index_entries_read);
    json.key("header_problems").begin_array();
    // Only the bits that are set are named, so a header without such problems gives an empty
    // array.
    for (const HeaderProblem &p : kHeaderProblems) {
        if (c.header_problems & p.bit) json.value(p.name);
    }
    json.end_array();
    json.field("bad_header_calls", bad_header_calls);
    json.field("stopped_early", stopped_early);
    json.field("objects_beyond_duration", late_objects);
    write_place(json, "first", c.first_kind, c.first_pos, geometry);
    write_place(json, "last", c.last_kind, c.last_pos, geometry);
    json.key("problems").begin_array();
    for (const std::string &line : findings()) json.value(line);
    json.end_array();
    json.end_object();
}

}  // namespace cli
