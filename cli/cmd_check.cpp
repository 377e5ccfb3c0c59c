// asfkit check: reads whole files (header, every data packet, every index
// entry) and says for each whether it is intact, and if not what was lost
// and where.
#include <algorithm>
#include <cinttypes>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "asf_file.h"
#include "commands.h"
#include "damage_report.h"
#include "diagnostics.h"
#include "exit_codes.h"
#include "file_list.h"
#include "header_facts.h"
#include "index_listing.h"
#include "jobs.h"
#include "json.h"
#include "packet_reader.h"
#include "saturating.h"

namespace cli {

const Command kCheckCommand = {
    "check",
    "Usage: asfkit check FILE|DIR... [-j N] [--json | --json-lines]\n"
    "\n"
    "Reads each file to its end: the header, every data packet, every\n"
    "Simple Index, and from the data packet each index entry points at\n"
    "until a media object completes. A media object timed beyond the\n"
    "header's duration and preroll is damage too. Prints one line per file,\n"
    "\"ok\" or what is damaged and where, then a summary line. A directory\n"
    "stands for the .asf, .wma and .wmv files below it (any letter case,\n"
    "sorted, hidden names left out).\n"
    "\n"
    "Exits 0 when every file is intact, else with the most serious code any\n"
    "file got: 3 a file that cannot be opened, 5 a header that does not\n"
    "parse (or that repair cannot walk to the data), 6 damaged data, index\n"
    "or header counts, 4 a file that is not ASF\n"
    "(only when no file got another code).\n"
    "\n"
    "  -j N, --jobs N   checks N files at a time (default: one per core)\n"
    "  --json           one JSON object: \"files\" (one record per file, in\n"
    "                   order) and \"summary\"\n"
    "  --json-lines     one JSON record per line as each file is checked\n"
    "                   (the order may differ from run to run); the summary\n"
    "                   line goes to standard error\n",
    {{"json", false}, {"json-lines", false}, {"jobs", true, 'j'}},
    1,
    true,
};

namespace {

struct FileCheck {
    std::string path;
    int code = kExitOk;
    std::string error;  // when the file could not be read at all
    int64_t objects = 0;
    int64_t index_entries = 0;
    DamageReport damage;
};

const char *status_of(int code) {
    switch (code) {
    case kExitOk: return "ok";
    case kExitCannotOpen: return "cannot_open";
    case kExitNotAsf: return "not_asf";
    case kExitBadHeader: return "bad_header";
    case kExitDamagedData: return "damaged";
    default: return "failed";
    }
}

// What the whole walk may read beyond twice the data the file holds:
// entries of a healthy file read about the data once (each up to its key
// frame), so only an index crafted to send every entry into the same long
// run exhausts it.
constexpr int64_t kWalkSlackBytes = int64_t{16} << 20;

// How far the walk reads from an entry's packet for a media object to
// complete. The objects in progress there complete within the widest
// object's reach, and the next one to start completes within it again; the
// widest is the file's own (measured by the data pass), else what its
// streams' Maximum Object Size needs in packets of the file's size.
int64_t entry_window(const AsfFile &file, int64_t widest_object) {
    asf_context_t *ctx = file.ctx();
    int64_t packet = asf_max_packet_size(ctx) > 0 ? asf_max_packet_size(ctx) : 1;
    int64_t reach = widest_object;
    if (reach == 0) {
        for (int i = 0; i < asf_stream_count(ctx); ++i) {
            int64_t largest = asf_stream_buffer_size(asf_stream(ctx, i), ctx);
            // A payload carries at most the packet less its headers; half a
            // packet is the floor for any packet size a muxer writes.
            int64_t packets = largest > 0 ? largest / std::max<int64_t>(packet / 2, 1) + 1 : 0;
            reach = std::max(reach, saturating_mul(packets, packet));
        }
    }
    return saturating_add(saturating_mul(reach, 2), saturating_mul(packet, 2));
}

// Whether a media object completes reading from pos (a packet start)
// within window bytes. The bytes read are taken off budget.
bool object_reads_from(const AsfFile &file, int64_t pos, int64_t window, int64_t &budget) {
    asf_context_t *ctx = file.ctx();
    asf_reset(ctx);
    if (xmedia_io_seek(ctx->io, pos, SEEK_SET) != pos) return false;
    int64_t limit = saturating_add(pos, std::min(window, budget));
    bool found = false;
    for (;;) {
        xmedia_packet_t *pkt = nullptr;
        int result = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            asf_packet_unref(pkt);
            found = true;
            break;
        }
        if (result == 1 || file.position() > limit) break;
    }
    int64_t end = file.position();
    budget -= end > pos ? end - pos : 0;
    return found;
}

// Every index entry must point inside the data, and a media object must
// complete reading from there (read once per run of entries naming the same
// packet). The reads repeat packets the data pass judged, so they are
// judged here and kept out of the damage counters, taken before. Once the
// read budget is spent the remaining entries keep only their bound check.
void walk_index(const AsfFile &file, const std::vector<IndexFacts> &indexes, int64_t widest_object, FileCheck &out) {
    const FileGeometry &g = out.damage.geometry;
    // The data the file holds, not what the Data Object declares (which may
    // be anything up to 2^64).
    int64_t present = std::min(g.data_end, g.file_size) - g.data_offset;
    int64_t budget = saturating_add(saturating_mul(std::max<int64_t>(present, 0), 2), kWalkSlackBytes);
    int64_t window = entry_window(file, widest_object);
    EntryProblems problems;
    for (const IndexFacts &ix : indexes) {
        out.index_entries += ix.count;
        for (uint32_t i = 0; i < ix.count; ++i) {
            IndexEntry e = index_entry(ix, i, g);
            // Entries outside the data were reported with the damage.
            if (!entry_bound_problem(ix, e, g).empty()) continue;
            if (budget > 0 && (i == 0 || ix.packets[i] != ix.packets[i - 1]) &&
                !object_reads_from(file, e.pos, window, budget)) {
                problems.add("no media object reads from entry " + std::to_string(i) + " of the index of stream " +
                             std::to_string(ix.stream) + " (" + g.locate(e.pos) + ")");
            }
        }
    }
    problems.report(out.damage.index_problems);
}

// Opens the file and parses its header and index; false (out.code and
// out.error set) when that fails.
bool open_parsed(AsfFile &file, FileCheck &out) {
    out.code = file.open(out.path);
    if (out.code == kExitOk) out.code = file.parse(HeaderParse::kWithIndex);
    if (out.code == kExitOk) return true;
    out.error = file.error();
    return false;
}

// The reader's own account of a file: every media object assembled through
// asf_parse, the library's damage counters and the reader's stop, then the
// index entries read from the packets they name.
void read_in_full(const AsfFile &file, FileCheck &out) {
    PacketReader reader(file);
    while (PacketPtr pkt = reader.next()) {
    }
    out.objects = reader.objects();
    out.damage = reader.damage();
    walk_index(file, collect_indexes(file.ctx()), reader.widest_object_bytes(), out);
}

// The verdict's walk alone, where it finds no damage: it reads every packet
// as the reader takes it, and data it calls whole the reader reads without
// a loss (tests/repair/verdict_test.cpp holds the two to that), so the media
// objects are its count and nothing is assembled. False where anything is
// found: the header's counts or index, the data reaching past the file, or
// an index entry that leads nowhere.
bool whole_by_verdict(const AsfFile &file, const asf_repair_report_t &r, FileCheck &out) {
    if (asf_repair_verdict(&r) >= ASF_VERDICT_DAMAGED) return false;
    out.damage = damage_of(file);
    const FileGeometry &g = out.damage.geometry;
    if (out.damage.any() || g.data_end > g.file_size) return false;
    out.objects = r.objects_kept;
    walk_index(file, collect_indexes(file.ctx()), r.widest_object_bytes, out);
    return out.damage.index_problems.empty();
}

FileCheck check_file(const std::string &path) {
    FileCheck out;
    out.path = path;
    asf_repair_report_t verdict{};
    int planned = ASF_REPAIR_OK;
    {
        AsfFile file(true);
        if (!open_parsed(file, out)) return out;
        planned = plan_verdict(file, &verdict);
        if (planned == ASF_REPAIR_OK && whole_by_verdict(file, verdict, out)) {
            add_repair_verdict(out.damage, verdict);
            out.code = out.damage.any() ? kExitDamagedData : kExitOk;
            return out;
        }
    }
    // Damage, or no verdict: what the reader loses, where and how much, read
    // afresh (the plan's walk moved the stream under the context).
    out = FileCheck{};
    out.path = path;
    AsfFile file(true);
    if (!open_parsed(file, out)) return out;
    read_in_full(file, out);
    if (planned == ASF_REPAIR_OK) add_repair_verdict(out.damage, verdict);
    out.code = out.damage.any() ? kExitDamagedData : kExitOk;
    if (out.code == kExitOk && planned == ASF_REPAIR_MALFORMED) {
        // What repair cannot walk is no file check calls whole, whatever
        // the reader made of it: a header without a packet size, or one
        // that does not walk to the Data Object.
        out.code = kExitBadHeader;
        out.error = "'" + path + "': the header does not walk to the Data Object, or no packet size";
    }
    return out;
}

std::string plural(int64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void print_line(const FileCheck &c) {
    std::string text;
    if (!c.error.empty()) {
        text = "error: " + c.error;
    } else if (c.code == kExitOk) {
        text = "ok (" + plural(c.objects, "media object", "media objects") + ", " +
               plural(c.index_entries, "index entry", "index entries") + ")";
        for (const std::string &n : c.damage.notes) text += "; note: " + n;
    } else {
        text = "damaged: ";
        std::vector<std::string> findings = c.damage.findings();
        for (size_t i = 0; i < findings.size(); ++i) text += (i ? "; " : "") + findings[i];
    }
    std::printf("%s: %s\n", c.path.c_str(), text.c_str());
}

void print_record(Json &json, const FileCheck &c) {
    json.begin_object();
    json.field("file", c.path);
    json.field("status", status_of(c.code));
    json.field("exit_code", c.code);
    if (!c.error.empty()) {
        json.field("error", c.error);
    } else {
        json.field("object_count", c.objects);
        json.field("index_entry_count", c.index_entries);
        c.damage.write_json(json);
        // Not damage: the notes, and what a repair would complete, in its words.
        json.key("notes").begin_array();
        for (const std::string &line : c.damage.notes) json.value(line);
        json.end_array();
    }
    json.end_object();
}

struct Summary {
    int64_t files = 0, ok = 0, damaged = 0, failed = 0;
    void add(const FileCheck &c) {
        ++files;
        if (c.code == kExitOk) {
            ++ok;
        } else if (c.code == kExitDamagedData) {
            ++damaged;
        } else {
            ++failed;
        }
    }
};

}  // namespace

int run_check(const Args &args) {
    int jobs = 1;
    int rc = parse_jobs(args, jobs);
    if (rc != kExitOk) return rc;
    const bool as_json = args.has("json"), as_lines = args.has("json-lines");
    if (as_json && as_lines) return fail(kExitUsage, "--json and --json-lines do not go together");
    std::vector<std::string> leftovers;
    std::vector<std::string> paths = gather_files(args.positional, &leftovers);
    for (const std::string &left : leftovers) {
        bool journal = left.size() > 8 && left.compare(left.size() - 7, 7, "journal") == 0;
        note("'%s' is left by an interrupted tag edit (%s)", left.c_str(),
             journal ? "the next edit of its file completes the edit or removes it"
                     : "the next edit of its file removes it");
    }
    if (paths.empty()) return fail(kExitCannotOpen, "no .asf, .wma or .wmv files in the directories given");
    Summary sum;
    std::optional<Json> document;
    if (as_json) {
        document.emplace(stdout);
        document->begin_object();
        document->key("files").begin_array();
    }
    run_jobs<FileCheck>(
        paths.size(), jobs, !as_lines, [&paths](size_t i) { return check_file(paths[i]); },
        [&](size_t, FileCheck &c) {
            sum.add(c);
            rc = combine_exit_codes(rc, c.code);
            if (as_lines) {
                {
                    Json line(stdout, true);
                    print_record(line, c);
                }
                std::fflush(stdout);
            } else if (document) {
                print_record(*document, c);
            } else {
                print_line(c);
            }
        });
    std::string hint = sum.damaged > 0 ? "; 'asfkit repair' mends what can be mended" : "";
    if (document) {
        document->end_array();
        document->key("summary").begin_object();
        document->field("file_count", sum.files);
        document->field("ok", sum.ok);
        document->field("damaged", sum.damaged);
        document->field("failed", sum.failed);
        document->end_object();
        document->end_object();
    } else {
        std::fprintf(as_lines ? stderr : stdout, "checked %s: %" PRId64 " ok, %" PRId64 " damaged, %" PRId64 " unreadable%s\n",
                     plural(sum.files, "file", "files").c_str(), sum.ok, sum.damaged, sum.failed, hint.c_str());
    }
    return rc;
}

}  // namespace cli
