// asfkit repair: mends cut, damaged, live and unindexed files (the index,
// the header counts, the data packets the reader rejects) through the
// library's asf_repair_file, and says what it found and what it mended.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <asfkit/asfkit.h>

#include "commands.h"
#include "diagnostics.h"
#include "exit_codes.h"
#include "file_list.h"
#include "json.h"

namespace cli {

// Runs the library's repair on each file and turns its report into text, JSON and an exit code.
// run_repair expands the arguments to a list of files and calls repair_one for each, which gathers
// the result, the report and an error text in an Outcome. print_text or print_json then renders
// that Outcome, both taking the order of findings from kFindings. A failed file does not stop the
// run; its code is merged into the final one.
const Command kRepairCommand = {
    "repair",
    "Usage: asfkit repair FILE... [-o OUT] [--dry-run] [--json]\n"
    "\n"
    "Mends each FILE where it is cut, damaged, live or unindexed:\n"
    "  the data:   data packets the reader rejects and bytes between packets\n"
    "              that are no packet are removed, and a cut last packet;\n"
    "              every other packet is kept byte for byte;\n"
    "  the index:  a Simple Index (one entry a second) for every video stream\n"
    "              that has none or whose entries are wrong;\n"
    "  the counts: file size, packet counts, Data Object size, play and send\n"
    "              duration (measured from the objects), the broadcast flag\n"
    "              cleared and the seekable flag set, the header's object count.\n"
    "Every other object is kept byte for byte and in its place. The repaired\n"
    "file is written beside the original, synced and renamed over it, so an\n"
    "interruption leaves the old file or the new one. A file with nothing to\n"
    "mend is not touched (\"nothing to repair\").\n"
    "\n"
    "  -o OUT, --output OUT   writes the repaired file (a copy when nothing is\n"
    "                         mended) to OUT and leaves FILE alone; one FILE only\n"
    "  --dry-run              says what would be mended, writes nothing\n"
    "  --json                 one JSON object per file (for several files one\n"
    "                         object whose \"files\" array holds them)\n"
    "\n"
    "Exits 0 when every file was repaired or needed nothing, else with the\n"
    "lowest code any file got: 3 cannot be opened, 4 not ASF, 5 a header that\n"
    "does not walk to the data, 7 the repaired file was not written (the file\n"
    "is as it was), 10 another program is editing it, 11 written but the sync\n"
    "to the disk failed.\n",
    {{"output", true, 'o'}, {"dry-run", false}, {"json", false}},
    1,
    true,
};

namespace {

// Sets the order in which findings appear in both the text and the JSON. A finding bit that is not
// in this table is left out of both, so a new one needs an entry here, and a case in describe
// unless the library's plain name for it will do.
constexpr uint32_t kFindings[] = {
    ASF_REPAIR_BAD_PACKETS, ASF_REPAIR_JUNK,     ASF_REPAIR_CUT_PACKET,   ASF_REPAIR_CUT_OBJECT,
    ASF_REPAIR_PACKET_COUNT, ASF_REPAIR_DATA_SIZE, ASF_REPAIR_FILE_SIZE,  ASF_REPAIR_DURATION,
    ASF_REPAIR_BROADCAST,   ASF_REPAIR_SEEKABLE,  ASF_REPAIR_HEADER_COUNT, ASF_REPAIR_INDEX_MISSING,
    ASF_REPAIR_INDEX_WRONG, ASF_REPAIR_BAD_PAYLOADS, ASF_REPAIR_UNDECLARED_STREAMS,
};

// What one file's repair came to. The result is the library's code and the code is the exit code
// derived from it. The error text stays empty on success, and the figures in the report are
// printed only when the result is ASF_REPAIR_OK.
struct Outcome {
    std::string path;
    int code = kExitOk;
    int result = ASF_REPAIR_OK;
    std::string error;
    asf_repair_report_t report{};
};

// Results without a case of their own, ASF_REPAIR_CHANGED among them, fall to the default and
// count as an edit that was not written.
int exit_code_of(int result) {
    switch (result) {
    case ASF_REPAIR_OK: return kExitOk;
    case ASF_REPAIR_CANNOT_OPEN: return kExitCannotOpen;
    case ASF_REPAIR_NOT_ASF: return kExitNotAsf;
    case ASF_REPAIR_MALFORMED: return kExitBadHeader;
    case ASF_REPAIR_NO_MEMORY: return kExitInternal;
    case ASF_REPAIR_BUSY: return kExitBusy;
    case ASF_REPAIR_NOT_SYNCED: return kExitNotSynced;
    default: return kExitEditFailed;
    }
}

std::string plural(int64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Durations in the report are in units of 100 ns, 10000 to the millisecond, and the division drops
// the rest: 50,005,000 units print as 5000 ms.
std::string ms(int64_t units) { return std::to_string(units / 10000) + " ms"; }

// One phrase per finding, with the figures of the repaired file.
std::string describe(uint32_t bit, const asf_repair_report_t &r) {
    switch (bit) {
    case ASF_REPAIR_BAD_PACKETS:
        // A cut last packet that was dropped is among the removed packets but has a phrase of its
        // own, so it is taken off here. With 3 packets removed, a cut packet found and no padding
        // restored, this says 2. If padding was restored, the cut packet was completed and kept,
        // so nothing is taken off and it says 3.
        return plural(r.packets_removed - ((r.found & ASF_REPAIR_CUT_PACKET) != 0 && r.padding_restored == 0 ? 1 : 0),
                      "data packet", "data packets") +
               " the reader rejects removed";
    case ASF_REPAIR_JUNK: return plural(r.junk_bytes_removed, "byte", "bytes") + " that are no packet removed";
    case ASF_REPAIR_CUT_PACKET:
        return r.padding_restored > 0 ? "the cut last packet completed with its " + std::to_string(r.padding_restored) +
                                            " bytes of padding"
                                      : "the cut last packet removed";
    case ASF_REPAIR_CUT_OBJECT: return "an object cut short behind the data dropped";
    case ASF_REPAIR_PACKET_COUNT: return "packet count set to " + std::to_string(r.packets_kept);
    case ASF_REPAIR_DATA_SIZE:
        // 50 bytes is the fixed head of an ASF Data Object, in front of the packets. 100 kept
        // packets of 3200 bytes give 50 + 320000 = 320050.
        return "Data Object size set to " + std::to_string(50 + r.packets_kept * r.packet_size) + " bytes";
    case ASF_REPAIR_FILE_SIZE: return "file size set to " + std::to_string(r.repaired_size) + " bytes";
    case ASF_REPAIR_DURATION:
        return "play duration set to " + ms(r.play_duration) + " (preroll included), send duration to " +
               ms(r.send_duration);
    case ASF_REPAIR_BROADCAST: return "broadcast flag cleared";
    case ASF_REPAIR_SEEKABLE: return "seekable flag set";
    case ASF_REPAIR_HEADER_COUNT: return "the Header Object's object count corrected";
    case ASF_REPAIR_INDEX_MISSING: return "a video stream had no Simple Index";
    case ASF_REPAIR_INDEX_WRONG: return "a Simple Index named packets without a key object";
    case ASF_REPAIR_BAD_PAYLOADS:
        return plural(r.packets_trimmed, "packet keeps", "packets keep") +
               " the payloads in front of one that does not fit (payload count lowered)";
    case ASF_REPAIR_UNDECLARED_STREAMS:
        return plural(r.packets_with_undeclared_streams, "packet holds", "packets hold") +
               " payloads of undeclared streams, left as they are";
    default: return asf_repair_finding_name(bit);
    }
}

struct Progress {
    const char *name;
};

// Long repairs show how far they are, on a terminal only.
void show_progress(void *user, int64_t done, int64_t total) {
    auto *p = static_cast<Progress *>(user);
    // Totals under 268,435,456 (256 × 2^20) show nothing. The test also keeps a total of zero away
    // from the division below.
    if (total < (256 << 20)) return;
    // The carriage return makes each call overwrite the previous percentage on the same line. The
    // newline follows once done equals total, so that later messages start on a line of their own.
    std::fprintf(stderr, "\rasfkit: '%s': repairing %3d%%", p->name, static_cast<int>(done * 100 / total));
    if (done == total) std::fputc('\n', stderr);
}

Outcome repair_one(const std::string &path, const char *out, bool dry_run, bool quiet) {
    Outcome o;
    o.path = path;
    Progress progress{path.c_str()};
    // Cleared so that a nonzero errno after the call comes from this repair and not from an
    // earlier file; otherwise an old reason could end up in the error text below.
    errno = 0;
    // The progress callback is passed only when standard error (descriptor 2) is a terminal and
    // the caller did not ask for quiet, which run_repair does for --json. The Progress record
    // lives on this stack frame, so the pointer is good for the length of this call and no longer.
    o.result = asf_repair_file(path.c_str(), out, dry_run ? ASF_REPAIR_DRY_RUN : 0, &o.report,
                               !quiet && ::isatty(2) ? show_progress : nullptr, &progress);
    o.code = exit_code_of(o.result);
    // Read before the strings below are built, since later library calls may change errno. It
    // stays null when no reason was recorded, and the messages then leave out the colon and the
    // reason.
    const char *why = errno != 0 ? std::strerror(errno) : nullptr;
    const std::string line = o.report.error;  // the commit's own account, where it failed
    switch (o.result) {
    case ASF_REPAIR_OK: break;
    case ASF_REPAIR_CANNOT_OPEN:
        o.error = "cannot open '" + path + "'" + (why ? std::string(": ") + why : "");
        break;
    case ASF_REPAIR_NOT_ASF: o.error = "'" + path + "' is not an ASF file (it does not start with a Header Object)"; break;
    case ASF_REPAIR_MALFORMED:
        o.error = "'" + path + "': the header does not walk to the Data Object, or no packet size: cannot repair";
        break;
    case ASF_REPAIR_NO_MEMORY: o.error = "'" + path + "': out of memory"; break;
    // The text is specific to this result, but its exit code is the general one for a failed edit.
    case ASF_REPAIR_CHANGED: o.error = "'" + path + "' changed while it was repaired: nothing written"; break;
    case ASF_REPAIR_BUSY:
        o.error = !line.empty() ? line : "'" + path + "' is being edited by another program; nothing written";
        break;
    case ASF_REPAIR_NOT_SYNCED:
        o.error = (!line.empty() ? line : "'" + path + "': the sync failed") +
                  "; the repaired file is written, but the disk did not confirm it";
        break;
    default:
        // The report's own line is preferred; the general sentence, with the errno reason if there
        // is one, stands in when that line is empty. The parentheses around the choice make the
        // closing remark follow either of them.
        o.error = (!line.empty() ? line
                                 : "'" + path + "': the repaired file was not written" +
                                       (why ? std::string(": ") + why : "")) +
                  " (the file is as it was)";
        break;
    }
    return o;
}

// The order of the tests matters. A failure is named before the report is looked at, and a dry run
// over a file with nothing to mend says "nothing_to_repair", not "would_repair".
const char *status_of(const Outcome &o, bool dry_run) {
    if (o.result != ASF_REPAIR_OK) return "failed";
    if (o.report.mended == 0) return "nothing_to_repair";
    return dry_run ? "would_repair" : "repaired";
}

void print_text(const Outcome &o, bool dry_run, const char *out) {
    const asf_repair_report_t &r = o.report;
    std::string text;
    // Decided by what was mended, not by what was found: undeclared streams can be found and left
    // alone. That finding is therefore added by hand in this branch, which does not go through the
    // list of findings.
    if (r.mended == 0) {
        text = "nothing to repair (" + plural(r.packets_kept, "data packet", "data packets") + ", " +
               plural(r.objects_kept, "media object", "media objects") + ")";
        if ((r.found & ASF_REPAIR_UNDECLARED_STREAMS) != 0) text += "; " + describe(ASF_REPAIR_UNDECLARED_STREAMS, r);
        if (out != nullptr && !dry_run) text += "; copied to " + std::string(out);
    } else {
        text = dry_run ? "would repair: " : "repaired: ";
        bool first = true;
        // Goes through the found bits, so a finding that is reported but left as it is also gets
        // its phrase in a file where something else was mended.
        for (uint32_t bit : kFindings) {
            if ((r.found & bit) == 0) continue;
            text += (first ? "" : "; ") + describe(bit, r);
            first = false;
        }
        text += dry_run ? "; it would keep " : "; it keeps ";
        text += plural(r.packets_kept, "data packet", "data packets") + " (" +
                plural(r.objects_kept, "media object", "media objects");
        if (r.fragments_kept > 0) text += ", " + plural(r.fragments_kept, "fragment", "fragments") + " of objects that lost a payload";
        text += ")";
        if (r.indexes_written > 0)
            text += ", " + plural(r.indexes_written, "new Simple Index", "new Simple Indexes") + " (" +
                    plural(r.index_entries_written, "entry", "entries") + ")";
        if (out != nullptr && !dry_run) text += "; written to " + std::string(out);
    }
    if (r.video_streams == 0) text += "; audio only: no index needed";
    std::printf("%s: %s\n", o.path.c_str(), text.c_str());
}

// Writes the names of the set bits as an array under key. With no bits set the array is still
// written, but empty, so the key is present either way.
void names(Json &json, const char *key, uint32_t bits) {
    json.key(key).begin_array();
    for (uint32_t bit : kFindings)
        if ((bits & bit) != 0) json.value(asf_repair_finding_name(bit));
    json.end_array();
}

void print_json(Json &json, const Outcome &o, bool dry_run, const char *out) {
    const asf_repair_report_t &r = o.report;
    json.begin_object();
    json.field("file", o.path);
    json.field("status", status_of(o, dry_run));
    json.field("exit_code", o.code);
    // A failed file gets a short object that ends with the error. It is closed before the return,
    // so the array of a run over several files stays well formed.
    if (o.result != ASF_REPAIR_OK) {
        json.field("error", o.error);
        json.end_object();
        return;
    }
    json.field("dry_run", dry_run);
    json.key("output");
    if (out != nullptr && !dry_run) json.value(out); else json.null();
    names(json, "found", r.found);
    // A dry run wrote nothing, so this list is empty even when the status is "would_repair"; what
    // would change has to be read from "found".
    names(json, "mended", dry_run ? 0u : r.mended);
    json.field("file_size_bytes", r.file_size);
    json.field("repaired_size_bytes", r.repaired_size);
    json.field("packet_size_bytes", r.packet_size);
    json.field("packets_kept", r.packets_kept);
    json.field("packets_removed", r.packets_removed);
    json.field("packets_trimmed", r.packets_trimmed);
    json.field("packets_with_undeclared_streams", r.packets_with_undeclared_streams);
    json.field("padding_restored_bytes", r.padding_restored);
    json.field("junk_bytes_removed", r.junk_bytes_removed);
    json.field("bytes_removed", r.bytes_removed);
    json.field("objects_kept", r.objects_kept);
    json.field("fragments_kept", r.fragments_kept);
    json.field("video_streams", r.video_streams);
    json.field("indexes_written", r.indexes_written);
    json.field("index_entries_written", r.index_entries_written);
    json.field("play_duration_ms", r.play_duration / 10000);
    json.field("send_duration_ms", r.send_duration / 10000);
    json.end_object();
}

}  // namespace

int run_repair(const Args &args) {
    const bool dry_run = args.has("dry-run");
    const bool as_json = args.has("json");
    const char *out = args.has("output") ? args.value("output").c_str() : nullptr;
    std::vector<std::string> paths = gather_files(args.positional);
    if (paths.empty()) return fail(kExitCannotOpen, "no .asf, .wma or .wmv files in the directories given");
    // Tested after the arguments were expanded, so it is files that count, not arguments: a
    // directory that yields a single file may be used with -o, and one that yields two may not, as
    // both results would go to the same OUT.
    if (out != nullptr && paths.size() != 1) return fail(kExitUsage, "-o OUT takes a single FILE");
    int rc = kExitOk;
    // Declared outside the loop so that one writer serves the whole run. It is filled only with
    // --json, and the null pointer below is what tells the loop to print text.
    std::optional<Json> document;
    Json *json = nullptr;
    if (as_json) {
        json = &document.emplace(stdout);
        // Several files are wrapped in an object with a "files" array, while a single file is
        // printed as a bare object. The same condition closes the wrapper after the loop and has
        // to match this one.
        if (paths.size() > 1) {
            json->begin_object();
            json->key("files").begin_array();
        }
    }
    for (const std::string &path : paths) {
        Outcome o = repair_one(path, out, dry_run, as_json);
        // The loop goes on after a failure, so the remaining files still get their repair. By the
        // usage text the lowest failing code wins: files that end with 7 and 4 make the command
        // exit 4.
        rc = combine_exit_codes(rc, o.code);
        if (json != nullptr) {
            print_json(*json, o, dry_run, out);
        } else if (o.result != ASF_REPAIR_OK) {
            note("%s", o.error.c_str());
        } else {
            print_text(o, dry_run, out);
        }
    }
    if (json != nullptr && paths.size() > 1) {
        json->end_array();
        json->end_object();
    }
    return rc;
}

}  // namespace cli
