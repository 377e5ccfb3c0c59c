// asfkit repair: mends cut, damaged, live and unindexed files (the index,
// the header counts, the data packets the reader rejects) through the
// library's asf_repair_file, and says what it found and what it mended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asfkit/asfkit.h>

#include "commands.h"
#include "diagnostics.h"
#include "exit_codes.h"
#include "file_list.h"
#include "jobs.h"
#include "json.h"

namespace cli {

// Turns the command line into repair jobs, runs them on workers and reports what became of each
// file. run_repair reads the options into one Request, plan_jobs pairs each input with its output,
// and mark_rounds keeps two names of one file out of the same round. On a worker, repair_one calls
// the library and returns an Outcome, whose exit code and fate settle derives from the library's
// report. The results callback then counts it in the Summary, merges its exit code and prints it
// as text or JSON. The printed phrases are built from that report, so print_text and print_json
// need an Outcome that is already settled.
const Command kRepairCommand = {
    "repair",
    "Usage: asfkit repair FILE|DIR... [-o OUT] [--backup SUFFIX] [--dry-run]\n"
    "                     [--complete] [--touch] [-j N] [--json | --json-lines]\n"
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
    "Every other object is kept byte for byte and in its place. Where only\n"
    "header fields change (an index perhaps added behind the data), the file\n"
    "is mended in place through the journaled commit (links and modification\n"
    "time kept); else the repaired file is written beside the original,\n"
    "synced and renamed over it. An interruption leaves the old file or the\n"
    "new one, or a journal from which the next open completes the new one.\n"
    "A file with nothing to mend is not touched (\"nothing to repair\"); a\n"
    "whole file that is only incomplete (live, streamable or unindexed: what\n"
    "check calls ok with a note) is such a file unless --complete is given. A\n"
    "directory stands for the .asf, .wma and .wmv files below it, as in\n"
    "check. One line per file, then a summary line: repaired, untouched,\n"
    "damaged beyond repair, refused.\n"
    "\n"
    "  -o OUT, --output OUT   writes the repaired file (a copy when nothing is\n"
    "                         mended) to OUT and leaves FILE alone. OUT an\n"
    "                         existing directory, a name ending in '/', or any\n"
    "                         DIR given (then made when missing; needed for\n"
    "                         several files): each file goes to the same place\n"
    "                         below OUT as below its DIR, a FILE by its name.\n"
    "                         OUT naming an input (another name or link of it)\n"
    "                         is refused\n"
    "  --backup SUFFIX        keeps the original of each file it mends beside\n"
    "                         it, as FILE followed by SUFFIX (an existing one is\n"
    "                         not overwritten: that file is refused)\n"
    "  --dry-run              says what would be mended, writes nothing\n"
    "  --complete             also completes whole files that are incomplete:\n"
    "                         an index for the unindexed, the counts, duration\n"
    "                         and flags of a live or streamable recording (a\n"
    "                         damaged file's header is completed anyway)\n"
    "  --touch                a file mended in place gets a new modification\n"
    "                         time (it is kept otherwise)\n"
    "  -j N, --jobs N         repairs N files at a time (default: one per core)\n"
    "  --json                 one JSON object per file (for several files one\n"
    "                         object whose \"files\" array holds them, in order,\n"
    "                         and a \"summary\")\n"
    "  --json-lines           one JSON record per line as each file is done\n"
    "                         (the order may differ from run to run); the\n"
    "                         summary line goes to standard error\n"
    "\n"
    "Exits 0 when no file needed mending, 12 when files were repaired (with\n"
    "--dry-run: would be), 13 when a repaired file keeps a loss that cannot be\n"
    "mended (check names it); else with the most serious failure: 3 cannot be\n"
    "opened, 5 a header that does not walk to the data, 7 the repaired file was\n"
    "not written (the file is as it was), 10 another program is editing it, 11\n"
    "written but the sync to the disk failed, 2 OUT names the input; 4 not ASF\n"
    "(only when no file got another code).\n",
    {{"output", true, 'o'},
     {"backup", true},
     {"dry-run", false},
     {"complete", false},
     {"touch", false},
     {"json", false},
     {"json-lines", false},
     {"jobs", true, 'j'}},
    1,
    true,
};

namespace {

// The order here is the order in which findings appear in the text line and in the JSON arrays.
// The loops that print findings walk this table and nothing else, so a finding bit that is not
// listed here would be mended or found without being named in them.
constexpr uint32_t kFindings[] = {
    ASF_REPAIR_BAD_PACKETS, ASF_REPAIR_JUNK,     ASF_REPAIR_CUT_PACKET,   ASF_REPAIR_CUT_OBJECT,
    ASF_REPAIR_PACKET_COUNT, ASF_REPAIR_DATA_SIZE, ASF_REPAIR_FILE_SIZE,  ASF_REPAIR_DURATION,
    ASF_REPAIR_BROADCAST,   ASF_REPAIR_SEEKABLE,  ASF_REPAIR_HEADER_COUNT, ASF_REPAIR_INDEX_MISSING,
    ASF_REPAIR_INDEX_WRONG, ASF_REPAIR_INDEX_OBJECT, ASF_REPAIR_BAD_PAYLOADS, ASF_REPAIR_OBJECT_SIZE, ASF_REPAIR_PADDING,
    ASF_REPAIR_UNDECLARED_STREAMS,
    ASF_REPAIR_LOST_OBJECTS, ASF_REPAIR_TIMES, ASF_REPAIR_STREAM_OFFSET, ASF_REPAIR_BACKWARD,
    ASF_REPAIR_TRAILING_BYTES,
};

// What became of one file, for its line, its record and the summary.
enum class Fate { kUntouched, kRepaired, kBeyondRepair, kRefused, kNotWritten };

// The library's sentence on a finding, the words `check` prints too.
std::string finding_text(const asf_repair_report_t &r, uint32_t bit) {
    char buf[256];
    // The library writes into a buffer of fixed size, so the size goes along and the text is
    // copied into a string on return.
    asf_repair_finding_text(&r, bit, buf, sizeof buf);
    return buf;
}

// What the repaired file does not mend but notes (its losses: loss_text).
std::string unmended(const asf_repair_report_t &r) {
    // Collects the findings that are neither mended nor counted as damage, each as "; note: ...",
    // so the result can be appended straight to a line that already has text. It is empty when
    // there is nothing to note.
    std::string text;
    for (uint32_t bit : kFindings) {
        // The losses are loss_text's.
        if ((r.found & bit) == 0 || (r.mended & bit) != 0 || (r.damage & bit) != 0) continue;
        text += "; note: " + finding_text(r, bit);
        // A finding marked incomplete is one that a run with --complete would have mended, so the
        // note tells the user how to get it done.
        if ((r.incomplete & bit) != 0) text += " (asfkit repair --complete completes it)";
    }
    return text;
}

// The result of one file, filled in by repair_one on a worker and then handed to the results
// callback. The error text decides in text mode whether the line is a failure or a report. The
// report starts zeroed, so a file refused before the library ran carries zero counts and not
// leftover memory.
struct Outcome {
    std::string path;
    std::string output;  // the -o file, "" when none
    std::string backup;  // the --backup copy kept, "" when none
    // The exit code this file contributes. It is first mapped from the result and then refined by
    // settle, which tells untouched, repaired and beyond repair apart.
    int code = kExitOk;
    // The library's own result, or -1 when refused() ended the job for a reason of the tool's.
    int result = ASF_REPAIR_OK;
    Fate fate = Fate::kUntouched;
    std::string error;
    asf_repair_report_t report{};
};

// What the repaired file still lacks that no repair brings back: objects
// that lost a payload stay as their fragments (check reports them), and a
// file whose damage took every media object holds none.
bool loss_remains(const asf_repair_report_t &r) {
    // Zero kept objects count as a loss whatever the verdict says, so the exit code, the status
    // and the text agree on such a file.
    return asf_repair_verdict(&r) == ASF_VERDICT_LOSS || r.objects_kept == 0;
}

// Names the loss in order of weight: nothing left at all, then a finding that stays unmended, then
// objects that remain as fragments. Callers ask loss_remains first, since this always returns a
// sentence about damage.
std::string loss_text(const asf_repair_report_t &r) {
    if (r.objects_kept == 0) return "no media object is left: damaged beyond repair";
    // Without fragments the loss must lie in one of the findings below, so that finding's sentence
    // is used in place of a count.
    if (r.fragments_kept == 0) {
        // The first loss the repaired file keeps.
        uint32_t kept = 0;
        // The list order sets the priority, because a bit is taken only while kept is still 0. If
        // lost objects were mended but ASF_REPAIR_TIMES was not, the first is skipped and the
        // second is named.
        for (uint32_t bit : {ASF_REPAIR_LOST_OBJECTS, ASF_REPAIR_TIMES, ASF_REPAIR_STREAM_OFFSET, ASF_REPAIR_BACKWARD,
                             ASF_REPAIR_UNDECLARED_STREAMS})
            if (kept == 0 && (r.damage & bit) != 0 && (r.mended & bit) == 0) kept = bit;
        // When none of the listed bits is left unmended, the sentence for undeclared streams is
        // the fallback.
        return "damaged beyond repair: " + finding_text(r, kept != 0 ? kept : ASF_REPAIR_UNDECLARED_STREAMS);
    }
    return "damaged beyond repair: " +
           std::string(r.fragments_kept == 1 ? "1 object that lost a payload stays as its fragments"
                                             : std::to_string(r.fragments_kept) +
                                                   " objects that lost a payload stay as their fragments") +
           " (check reports them)";
}

// Maps the library's result to the tool's exit code for failures. ASF_REPAIR_OK gives kExitOk here
// for a repaired file too; settle replaces it once the report has been looked at. Results without
// a case, ASF_REPAIR_CHANGED among them, become kExitEditFailed.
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

// Only exactly 1 takes the singular, so 0 reads "0 data packets".
std::string plural(int64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The library counts time in units of 100 ns, 10000 to the millisecond. The division drops the
// rest: 25000000 units print as "2500 ms", 15000 as "1 ms".
std::string ms(int64_t units) { return std::to_string(units / 10000) + " ms"; }

// One phrase per finding, with the figures of the repaired file.
std::string describe(uint32_t bit, const asf_repair_report_t &r) {
    // Callers pass bits that are set in r.mended, so the phrases speak of things done. The figures
    // come from the report, and a dry run uses the same phrases behind "would repair:".
    switch (bit) {
    case ASF_REPAIR_BAD_PACKETS:
        // packets_removed also counts a cut last packet that was dropped, and that one has its own
        // phrase. It is taken off here unless it was completed with padding and so not removed:
        // with 4 removed, a cut packet found and no padding restored, this says 3.
        return plural(r.packets_removed - ((r.found & ASF_REPAIR_CUT_PACKET) != 0 && r.padding_restored == 0 ? 1 : 0),
                      "data packet", "data packets") +
               " the reader rejects removed";
    case ASF_REPAIR_JUNK: return plural(r.junk_bytes_removed, "byte", "bytes") + " that are no packet removed";
    case ASF_REPAIR_CUT_PACKET:
        // The amount of restored padding tells the two outcomes of a cut packet apart: above zero
        // it was completed and kept, at zero it was removed.
        return r.padding_restored > 0 ? "the cut last packet completed with its " + std::to_string(r.padding_restored) +
                                            " bytes of padding"
                                      : "the cut last packet removed";
    case ASF_REPAIR_CUT_OBJECT: return "an object cut short behind the data dropped";
    case ASF_REPAIR_PACKET_COUNT: return "packet count set to " + std::to_string(r.packets_kept);
    case ASF_REPAIR_DATA_SIZE:
        // The size covers the object's own header as well as its packets: 100 packets of 3200
        // bytes give 320000 bytes plus ASF_DATA_OBJECT_HEADER_SIZE.
        return "Data Object size set to " + std::to_string(ASF_DATA_OBJECT_HEADER_SIZE + r.packets_kept * r.packet_size) + " bytes";
    case ASF_REPAIR_FILE_SIZE: return "file size set to " + std::to_string(r.repaired_size) + " bytes";
    case ASF_REPAIR_DURATION:
        return "play duration set to " + ms(r.play_duration) + " (preroll included), send duration to " +
               ms(r.send_duration);
    case ASF_REPAIR_BROADCAST: return "broadcast flag cleared";
    case ASF_REPAIR_SEEKABLE: return "seekable flag set";
    case ASF_REPAIR_HEADER_COUNT: return "the Header Object's object count corrected";
    case ASF_REPAIR_INDEX_MISSING: return "a video stream had no Simple Index";
    case ASF_REPAIR_INDEX_WRONG: return "a Simple Index named packets without a key object";
    case ASF_REPAIR_INDEX_OBJECT:
        // One finding has two outcomes. If an Index Object was written, its entries were
        // recomputed; if none was, the old one was dropped.
        return r.index_objects_written > 0
                   ? "the Index Object's entries recomputed from the data (" +
                         plural(r.index_object_entries_written, "entry", "entries") + ")"
                   : std::string("an Index Object naming packets outside the data dropped");
    case ASF_REPAIR_PADDING:
        return plural(r.paddings_clamped, "Padding Length", "Padding Lengths") + " lowered to the padding of its packet";
    case ASF_REPAIR_OBJECT_SIZE:
        return plural(r.sizes_mended, "Media Object Size", "Media Object Sizes") + " set to the length of its whole payload";
    case ASF_REPAIR_BAD_PAYLOADS:
        return plural(r.packets_trimmed, "packet keeps", "packets keep") +
               " the payloads in front of one that does not fit (payload count lowered)";
    case ASF_REPAIR_UNDECLARED_STREAMS:
        return plural(r.packets_with_undeclared_streams, "packet holds", "packets hold") +
               " payloads of undeclared streams, left as they are";
    case ASF_REPAIR_LOST_OBJECTS: {
        // An object that lost payloads is counted in one of two figures, so the phrase adds them:
        // 2 from fragments_removed and 1 from objects_removed read "3 media objects".
        const int64_t lost = r.fragments_removed + r.objects_removed;
        return plural(lost, "media object", "media objects") + " lost payloads: what remained of " +
               (lost == 1 ? "it" : "them") + " removed";
    }
    case ASF_REPAIR_STREAM_OFFSET:
        return plural(r.offset_streams, "stream's", "streams'") + " presentation times moved back by " +
               std::to_string(r.stream_offset_ms) + " ms";
    // Findings without a phrase of their own, such as ASF_REPAIR_TIMES or ASF_REPAIR_BACKWARD, are
    // printed by their library name.
    default: return asf_repair_finding_name(bit);
    }
}

// The user pointer that the library hands back to show_progress. The name is borrowed from the
// path in repair_one and must outlive the library call.
struct Progress {
    const char *name;
};

// Long repairs show how far they are, on a terminal only.
void show_progress(void *user, int64_t done, int64_t total) {
    auto *p = static_cast<Progress *>(user);
    // Totals below 256 << 20, that is 268435456, stay silent, because such repairs end before a
    // percentage is of use. The early return also keeps a total of 0 away from the division below.
    if (total < (256 << 20)) return;
    // The carriage return draws each percentage over the last one, so the progress stays on one
    // line.
    std::fprintf(stderr, "\rasfkit: '%s': repairing %3d%%", p->name, static_cast<int>(done * 100 / total));
    // The last call ends that line, so whatever is printed next starts on a fresh one.
    if (done == total) std::fputc('\n', stderr);
}

// A copy of path at backup: written beside it under a temporary name,
// synced, given path's mode and times, then linked to its name, which an
// existing file keeps (an earlier backup is never overwritten). kExitOk,
// else the code and the line that says why.
int keep_backup(const std::string &path, const std::string &backup, std::string &failure) {
    // Sets the reason and hands back the code in one step, so that each failure below is a single
    // return statement.
    auto failed = [&failure](int code, const std::string &line) {
        failure = line;
        return code;
    };
    struct stat st;
    // lstat looks at the name itself, so a symbolic link that leads nowhere also counts as taken.
    // Any error but ENOENT refuses as well, since only ENOENT shows that the name is free.
    if (::lstat(backup.c_str(), &st) == 0 || errno != ENOENT) {
        return failed(kExitEditFailed, "'" + backup + "' exists: the original of '" + path +
                                           "' is not kept over it; nothing written");
    }
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return failed(kExitCannotOpen, "cannot open '" + path + "': " + std::strerror(errno));
    // The temporary file goes into the backup's own directory, because a hard link cannot cross
    // file systems. "v/a.wmv.bak" gives "v/.a.wmv.bak.asfkit-XXXXXX"; a name without a slash gets
    // an empty dir and lands in the current directory.
    size_t slash = backup.rfind('/');
    std::string dir = slash == std::string::npos ? "" : backup.substr(0, slash + 1);
    std::string temp = dir + "." + backup.substr(slash == std::string::npos ? 0 : slash + 1) + ".asfkit-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer that ends in a
    // zero byte. The buffer holds the real name from then on, for the link and the unlink.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int out = ::mkstemp(name.data());
    if (out < 0) {
        // errno is saved first, because close may change it before the message is built.
        int err = errno;
        ::close(in);
        return failed(kExitEditFailed, "cannot write the backup '" + backup + "': " + std::strerror(err) +
                                           "; nothing written");
    }
    // Reuses st, now for the original. Taken from the open descriptor and before the first read,
    // it describes the very file being copied, with the access time it had before the copy.
    bool ok = ::fstat(in, &st) == 0;
    std::vector<char> block(1 << 20);
    while (ok) {
        ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A read of 0 bytes is the end of the file and a success; a negative one leaves the
            // loop with ok false.
            ok = n == 0;
            break;
        }
        // write may take less than it was given, so the loop goes on from where it stopped: after
        // 4096 bytes of a full 1048576 byte block it continues at offset 4096.
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(out, block.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write that takes nothing counts as a failure, as retrying it could loop forever.
            ok = w > 0;
            if (ok) done += w;
        }
    }
    if (ok) {
        (void)::fchown(out, st.st_uid, st.st_gid);  // as the owner may; else the caller's
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        // The order matters. The mode follows the change of owner, which can clear the set-user-ID
        // and set-group-ID bits, and the times follow the last write, which would move them. The
        // fsync comes last so that it covers both as well as the data.
        ok = ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0 && ::fsync(out) == 0;
    }
    // Kept before the closes can overwrite it. The value is used only when ok is false.
    int err = errno;
    ::close(in);
    // A write error may show only at close, so a failure here spoils the copy too. The test of ok
    // keeps the reason of an earlier failure from being replaced.
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // link fails with EEXIST when the name is taken, whereas rename would replace the file. This
    // catches a backup name that appeared after the lstat above.
    if (ok && ::link(name.data(), backup.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    ::unlink(name.data());
    if (!ok) {
        // The name was taken while the copy was being made. The user gets the same sentence as
        // when it was there from the start.
        if (err == EEXIST) {
            return failed(kExitEditFailed, "'" + backup + "' exists: the original of '" + path +
                                               "' is not kept over it; nothing written");
        }
        return failed(kExitEditFailed, "cannot write the backup '" + backup + "': " + std::strerror(err) +
                                           "; nothing written");
    }
    // The new name is an entry of the directory, not part of the file, so the directory gets a
    // sync of its own. The result does not depend on it: the backup is already in place under its
    // name.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return kExitOk;
}

// The repair's own failure as the line the tool prints; report.error is the
// commit's account (it names the file it could not write) where there is one.
std::string failure_text(const Outcome &o, const char *why) {
    // The argument why is the system's reason, or null when errno stayed 0 during the library
    // call. It is used only where the report has no line of its own.
    const std::string &path = o.path;
    const std::string line = o.report.error;
    switch (o.result) {
    case ASF_REPAIR_CANNOT_OPEN:
        if (!line.empty()) return line;
        return "cannot open '" + path + "'" + (why ? std::string(": ") + why : "");
    case ASF_REPAIR_NOT_ASF: return "'" + path + "' is not an ASF file (it does not start with a Header Object)";
    case ASF_REPAIR_MALFORMED:
        return "'" + path + "': the header does not walk to the Data Object, or no packet size: cannot repair";
    case ASF_REPAIR_NO_MEMORY: return "'" + path + "': out of memory";
    case ASF_REPAIR_CHANGED: return "'" + path + "' changed while it was repaired: nothing written";
    case ASF_REPAIR_BUSY: return !line.empty() ? line : "'" + path + "' is being edited by another program; nothing written";
    case ASF_REPAIR_NOT_SYNCED:
        // The library's line says what the file holds: written but not
        // confirmed, or kept in its mark and journal for the next open.
        if (!line.empty()) return line;
        return "'" + path + "': the sync failed; the repaired file is written, but the disk did not confirm it";
    default:
        // The closing words depend on the mode: in place the original is unchanged, with -o there
        // is nothing new at the output.
        return (!line.empty() ? line
                              : "'" + path + "': the repaired file was not written" +
                                    (why ? std::string(": ") + why : "")) +
               (o.output.empty() ? " (the file is as it was)" : " (nothing written to '" + o.output + "')");
    }
}

// Sorts exit codes into the groups of the summary. A header that does not walk to the data counts
// as beyond repair, next to a remaining loss. Codes without a case, such as kExitEditFailed and
// kExitInternal, count as not written.
Fate fate_of(int code) {
    switch (code) {
    case kExitOk: return Fate::kUntouched;
    case kExitRepaired: return Fate::kRepaired;
    case kExitBeyondRepair:
    case kExitBadHeader: return Fate::kBeyondRepair;
    case kExitUsage:
    case kExitCannotOpen:
    case kExitNotAsf:
    case kExitBusy: return Fate::kRefused;
    default: return Fate::kNotWritten;
    }
}

// Turns the library's result into the final code and fate, the last step before an Outcome leaves
// repair_one by way of the library. For a failure, o.code must already hold the value from
// exit_code_of, which stays as it is.
void settle(Outcome &o, bool dry_run) {
    if (o.result == ASF_REPAIR_OK || o.result == ASF_REPAIR_NOT_SYNCED) {
        const asf_repair_report_t &r = o.report;
        // A remaining loss outranks the repair: a file with mended counts that still holds
        // fragments gets kExitBeyondRepair, not kExitRepaired. Without a loss, an empty mended set
        // means kExitOk.
        int done = loss_remains(r) ? kExitBeyondRepair : r.mended == 0 ? kExitOk : kExitRepaired;
        o.code = o.result == ASF_REPAIR_OK ? done : kExitNotSynced;
        (void)dry_run;
    }
    o.fate = fate_of(o.code);
}

// Ends a job for a reason of the tool's own. The fate is set directly and not through fate_of, so
// a failed backup with kExitEditFailed is counted as refused and not as not written. The Outcome
// comes in by value, so its path and output survive.
Outcome refused(Outcome o, int code, const std::string &why) {
    o.code = code;
    o.result = -1;
    o.error = why;
    o.fate = Fate::kRefused;
    return o;
}

// The options that hold for the whole run. run_repair fills it before the first job starts; the
// workers share it and only read it.
struct Request {
    bool dry_run = false;
    bool touch = false;     // ASF_REPAIR_TOUCH
    bool complete = false;  // ASF_REPAIR_COMPLETE
    bool quiet = false;     // no progress line
    std::string backup;     // the --backup suffix, "" for none
};

// Compares device and inode, not the spelling, so hard links, symbolic links and paths like
// "./a.wmv" are recognised. If either name cannot be looked up the answer is false, which is the
// normal case for an output that does not exist yet.
bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Handles one file from start to end on a worker: refuse an output that is the input, plan and
// back up if asked, repair, then settle. Failures come back inside the Outcome, so one bad file
// does not stop the others.
Outcome repair_one(const std::string &path, const std::string &out_path, const Request &req) {
    Outcome o;
    o.path = path;
    o.output = out_path;
    // Written through another name of itself, the input would be the
    // output: the commit would replace it, and a link would split.
    if (!out_path.empty() && same_file(path, out_path)) {
        return refused(o, kExitUsage, "'" + out_path + "' is '" + path + "' itself (the same file): nothing written");
    }
    // A null output tells the library to repair the file in place.
    const char *out = out_path.empty() ? nullptr : out_path.c_str();
    Progress progress{path.c_str()};
    // A dry run changes nothing, so there is no original to keep.
    bool backing_up = !req.backup.empty() && !req.dry_run;
    if (backing_up) {
        // The plan first: only a file the repair changes gets a backup.
        errno = 0;
        // The plan carries the --complete flag, since that flag decides what counts as something
        // to mend. Without it, a file that is only incomplete would look untouched here and then
        // be changed without a backup.
        o.result = asf_repair_file(path.c_str(), nullptr, ASF_REPAIR_DRY_RUN | (req.complete ? ASF_REPAIR_COMPLETE : 0u),
                                   &o.report, nullptr, nullptr);
        // A failure or an empty plan ends the job here: the file is not going to change, so
        // neither a backup nor a second call is needed.
        if (o.result != ASF_REPAIR_OK || o.report.mended == 0) {
            o.code = exit_code_of(o.result);
            if (o.result != ASF_REPAIR_OK) o.error = failure_text(o, errno != 0 ? std::strerror(errno) : nullptr);
            settle(o, false);
            return o;
        }
        std::string failure;
        int code = keep_backup(path, path + req.backup, failure);
        if (code != kExitOk) return refused(o, code, failure);
        // Recorded only once the copy exists. The cleanup below deletes whatever this names, so a
        // backup that was there before must not get in.
        o.backup = path + req.backup;
    }
    // Cleared so that a value left by an earlier call is not reported as the reason; if it is
    // still 0 after a failure, the message gives no system reason.
    errno = 0;
    unsigned flags = (req.dry_run ? ASF_REPAIR_DRY_RUN : 0u) | (req.touch ? ASF_REPAIR_TOUCH : 0u) |
                     (req.complete ? ASF_REPAIR_COMPLETE : 0u);
    o.result = asf_repair_file(path.c_str(), out, flags, &o.report,
                               !req.quiet && ::isatty(2) ? show_progress : nullptr, &progress);
    o.code = exit_code_of(o.result);
    if (o.result != ASF_REPAIR_OK) o.error = failure_text(o, errno != 0 ? std::strerror(errno) : nullptr);
    // A backup of a file left as it was is no backup: it goes again.
    bool written = o.result == ASF_REPAIR_OK || o.result == ASF_REPAIR_NOT_SYNCED;
    // A result of ASF_REPAIR_NOT_SYNCED counts as written: the file may already have its new
    // contents, so the backup has to stay.
    if (!o.backup.empty() && (!written || o.report.mended == 0)) {
        ::unlink(o.backup.c_str());
        o.backup.clear();
    }
    settle(o, req.dry_run);
    return o;
}

// The tests run from the most serious down. A loss is asked about before the empty mended set, so
// a file with nothing to mend that has lost objects is reported as damaged, not as
// "nothing_to_repair".
const char *status_of(const Outcome &o, bool dry_run) {
    if (o.result != ASF_REPAIR_OK) return "failed";
    if (o.code == kExitBeyondRepair) return "damaged_beyond_repair";
    if (o.report.mended == 0) return "nothing_to_repair";
    return dry_run ? "would_repair" : "repaired";
}

// Prints the one line of a file in text mode. run_repair calls it only for an Outcome without an
// error, so the report can be relied on to be filled in.
void print_text(const Outcome &o, bool dry_run) {
    const char *out = o.output.empty() ? nullptr : o.output.c_str();
    const asf_repair_report_t &r = o.report;
    std::string text;
    if (r.mended == 0) {
        text = "nothing to repair (" + plural(r.packets_kept, "data packet", "data packets") + ", " +
               plural(r.objects_kept, "media object", "media objects") + ")";
        text += unmended(r);
        if (loss_remains(r)) text += "; " + loss_text(r);
        // With -o a file that needs nothing is still copied, so the line says where to.
        if (out != nullptr && !dry_run) text += "; copied to " + std::string(out);
    } else {
        text = dry_run ? "would repair: " : "repaired: ";
        bool first = true;
        // Goes through the mended findings in table order; first keeps the separator away from the
        // opening phrase.
        for (uint32_t bit : kFindings) {
            if ((r.mended & bit) == 0) continue;
            text += (first ? "" : "; ") + describe(bit, r);
            first = false;
        }
        text += unmended(r);
        // From here the line describes the file after the repair, not the changes: what it holds,
        // its new indexes and what is still lost.
        text += dry_run ? "; it would keep " : "; it keeps ";
        text += plural(r.packets_kept, "data packet", "data packets") + " (" +
                plural(r.objects_kept, "media object", "media objects");
        if (r.fragments_kept > 0) text += ", " + plural(r.fragments_kept, "fragment", "fragments") + " of objects that lost a payload";
        text += ")";
        if (r.indexes_written > 0)
            text += ", " + plural(r.indexes_written, "new Simple Index", "new Simple Indexes") + " (" +
                    plural(r.index_entries_written, "entry", "entries") + ")";
        if (loss_remains(r)) text += "; " + loss_text(r);
        if (out != nullptr && !dry_run) text += "; written to " + std::string(out);
        if (!o.backup.empty()) text += "; the original kept as " + o.backup;
    }
    if (r.video_streams == 0) text += "; audio only: no index needed";
    std::printf("%s: %s\n", o.path.c_str(), text.c_str());
}

// A verdict without a case reads "ok".
const char *verdict_name(int verdict) {
    switch (verdict) {
    case ASF_VERDICT_INCOMPLETE: return "incomplete";
    case ASF_VERDICT_DAMAGED: return "damaged";
    case ASF_VERDICT_LOSS: return "loss";
    default: return "ok";
    }
}

// Writes the set bits as an array of library names in table order. With no bits set the array is
// there but empty, so a reader finds the key either way.
void names(Json &json, const char *key, uint32_t bits) {
    json.key(key).begin_array();
    for (uint32_t bit : kFindings)
        if ((bits & bit) != 0) json.value(asf_repair_finding_name(bit));
    json.end_array();
}

// Writes one object per file, used alike for --json, for the "files" array and for --json-lines.
void print_json(Json &json, const Outcome &o, bool dry_run) {
    const asf_repair_report_t &r = o.report;
    const char *out = o.output.empty() ? nullptr : o.output.c_str();
    json.begin_object();
    json.field("file", o.path);
    json.field("status", status_of(o, dry_run));
    json.field("exit_code", o.code);
    // A failed file gets a short record that ends with the error. The figures are left out, as the
    // report need not be complete after a failure.
    if (o.result != ASF_REPAIR_OK) {
        json.field("error", o.error);
        json.end_object();
        return;
    }
    json.field("dry_run", dry_run);
    json.key("output");
    // Null in a dry run even with -o, because no file was written there.
    if (out != nullptr && !dry_run) json.value(out); else json.null();
    json.key("backup");
    if (!o.backup.empty()) json.value(o.backup); else json.null();
    names(json, "found", r.found);
    // Left empty in a dry run, where nothing has been mended; "found" still lists the findings.
    names(json, "mended", dry_run ? 0u : r.mended);
    json.field("verdict", verdict_name(asf_repair_verdict(&r)));
    names(json, "damage", r.damage);
    names(json, "incomplete", r.incomplete);
    names(json, "notes", r.notes);
    json.key("findings").begin_array();
    for (uint32_t bit : kFindings)
        if ((r.found & bit) != 0) json.value(finding_text(r, bit));
    json.end_array();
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
    json.field("fragments_removed", r.fragments_removed);
    json.field("sizes_mended", r.sizes_mended);
    json.field("objects_behind_kept", r.objects_behind_kept);
    json.field("objects_behind_removed", r.objects_behind_removed);
    json.field("objects_removed", r.objects_removed);
    json.field("paddings_clamped", r.paddings_clamped);
    json.field("late_times", r.late_times);
    json.field("stream_offset_ms", r.stream_offset_ms);
    json.field("backward_packets", r.backward_packets);
    json.field("packets_not_adopted", r.packets_not_adopted);
    json.field("in_place", r.in_place != 0);
    json.field("trailing_bytes", r.trailing_bytes);
    json.field("video_streams", r.video_streams);
    json.field("indexes_written", r.indexes_written);
    json.field("index_entries_written", r.index_entries_written);
    json.field("index_objects_written", r.index_objects_written);
    json.field("index_object_entries_written", r.index_object_entries_written);
    // The report's 100 ns units become milliseconds here, as the key says.
    json.field("play_duration_ms", r.play_duration / 10000);
    json.field("send_duration_ms", r.send_duration / 10000);
    json.end_object();
}

}  // namespace

namespace {

// Each input and where -o puts it.
struct Job {
    std::string path;
    std::string output;  // "" without -o
    int round = 0;       // 0, or the how-manieth name of a file given before
};

// A file reached under several names (hard or symbolic links in the tree)
// is repaired through one name at a time: two workers on one file would
// race for its lock, and the second would find it changed. The first names
// of every file go in the first round, the second names in the next, ...
int mark_rounds(std::vector<Job> &jobs) {
    // Counts how often each file has been met, by device and inode. For a.wmv, its hard link b.wmv
    // and an unrelated c.wmv the rounds are 0, 1 and 0, and the function returns 2.
    std::map<std::pair<dev_t, ino_t>, int> seen;
    int rounds = 1;
    for (Job &j : jobs) {
        struct stat st;
        // A file that cannot be looked up stays in round 0, and its own repair reports the reason.
        if (::stat(j.path.c_str(), &st) != 0) continue;
        // The count before the increment is the round: 0 for the first name, 1 for the second.
        j.round = seen[std::make_pair(st.st_dev, st.st_ino)]++;
        rounds = std::max(rounds, j.round + 1);
    }
    return rounds;
}

bool is_directory(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the directories of path's parent (as mkdir -p); false with errno.
bool make_parents(const std::string &path) {
    // Each slash ends one directory to make: "out/a/b.wmv" makes "out" and "out/a", and the file
    // name itself is left alone. The search starts at 1 so that the leading slash of an absolute
    // path does not yield an empty name. EEXIST is accepted, as another worker may have just made
    // the same directory.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string dir = path.substr(0, at);
        if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Whether path lies below the directory dir (a real path; "" for none).
bool inside(const std::string &path, const std::string &dir) {
    if (dir.empty()) return false;
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) == nullptr) return false;
    const std::string p = real;
    // The character behind the prefix has to be a slash, else "/v/outer" would pass as lying in
    // "/v/out". The root is the exception, since its slash is already part of the prefix. The
    // directory itself does not count as inside.
    return p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && (dir == "/" || p[dir.size()] == '/');
}

// The inputs, and with -o the output of each: OUT itself for one FILE,
// else (several files, a DIR, or OUT an existing directory) the place below
// OUT that the file has below its DIR, a FILE's name for a FILE.
int plan_jobs(const Args &args, std::vector<Job> &jobs) {
    const bool has_out = args.has("output");
    const std::string out = has_out ? args.value("output") : std::string();
    // Decides between OUT as a file and OUT as a directory. A DIR among the inputs also turns it
    // on in the loop below.
    bool into_dir = has_out && (is_directory(out) || (!out.empty() && out.back() == '/'));
    char real[PATH_MAX];
    // Empty when OUT does not exist yet; then it can neither be an input directory nor hold files
    // to skip.
    const std::string out_real = has_out && ::realpath(out.c_str(), real) != nullptr ? real : "";
    for (const std::string &arg : args.positional) {
        bool dir = is_directory(arg);
        into_dir = into_dir || (has_out && dir);
        char arg_real[PATH_MAX];
        const bool known = dir && !out_real.empty() && ::realpath(arg.c_str(), arg_real) != nullptr;
        if (known && out_real == arg_real) {
            return fail(kExitUsage, "-o '%s' is '%s' itself: each file would be written over itself; nothing written",
                        out.c_str(), arg.c_str());
        }
        // An OUT inside this DIR holds an earlier run's repaired copies:
        // outputs, not inputs.
        const std::string skipped = known && inside(out_real, arg_real) ? out_real : std::string();
        // Gathered one argument at a time, because the place below OUT is worked out against the
        // argument a file came from.
        std::vector<std::string> files = gather_files({arg});
        for (const std::string &f : files) {
            if (inside(f, skipped)) continue;
            Job j{f, "", 0};
            if (has_out) {
                std::string below;
                // For the argument "videos", the file "videos/a/b.wmv" is placed at "a/b.wmv". The
                // slashes are stripped from the front, so "videos/" gives the same result.
                if (dir && f.size() > arg.size() && f.compare(0, arg.size(), arg) == 0) {
                    below = f.substr(arg.size());
                    while (!below.empty() && below[0] == '/') below.erase(0, 1);
                } else {
                    size_t slash = f.rfind('/');
                    below = slash == std::string::npos ? f : f.substr(slash + 1);
                }
                // Only the relative part for now. Whether OUT is a directory is not settled until
                // the last argument has been seen, so the prefix is added afterwards.
                j.output = below;
            }
            jobs.push_back(j);
        }
    }
    if (jobs.empty()) return fail(kExitCannotOpen, "no .asf, .wma or .wmv files in the directories given");
    if (!has_out) return kExitOk;
    if (!into_dir && jobs.size() > 1) {
        return fail(kExitUsage, "-o '%s': several files go to a directory (an existing one, or a name ending in '/')",
                    out.c_str());
    }
    // One FILE and a plain OUT: the name worked out above is replaced by OUT itself.
    if (!into_dir) {
        jobs[0].output = out;
        return kExitOk;
    }
    std::string prefix = out.empty() || out.back() == '/' ? out : out + "/";
    std::set<std::string> taken;
    for (Job &j : jobs) {
        j.output = prefix + j.output;
        // Inputs from different places can meet: "x/a.wmv" and "y/a.wmv" with -o out/ both lead to
        // "out/a.wmv". The run stops here, before any file is repaired, so that one does not
        // overwrite the other.
        if (!taken.insert(j.output).second)
            return fail(kExitUsage, "-o '%s': two inputs would be written to '%s'", out.c_str(), j.output.c_str());
    }
    if (::mkdir(out.c_str(), 0777) != 0 && errno != EEXIST)
        return fail(kExitCannotOpen, "cannot make the directory '%s': %s", out.c_str(), std::strerror(errno));
    // mkdir reports EEXIST for a plain file of that name too, so the kind is checked separately.
    if (!is_directory(out)) return fail(kExitUsage, "-o '%s': several files go to a directory, not to a file", out.c_str());
    return kExitOk;
}

// The totals of the run. Each Fate has its own counter, so the five of them add up to files.
struct Summary {
    int64_t files = 0, repaired = 0, untouched = 0, beyond = 0, refused = 0, not_written = 0;
    void add(const Outcome &o) {
        ++files;
        switch (o.fate) {
        case Fate::kUntouched: ++untouched; break;
        case Fate::kRepaired: ++repaired; break;
        case Fate::kBeyondRepair: ++beyond; break;
        case Fate::kRefused: ++refused; break;
        case Fate::kNotWritten: ++not_written; break;
        }
    }
    std::string line(bool dry_run) const {
        std::string text = (dry_run ? "dry run over " : "repair of ") + plural(files, "file", "files") + ": " +
                           std::to_string(repaired) + (dry_run ? " to repair, " : " repaired, ") +
                           std::to_string(untouched) + " untouched, " + std::to_string(beyond) +
                           " damaged beyond repair, " + std::to_string(refused) + " refused";
        // Shown only when there are such files, while the JSON summary carries the count even at
        // 0.
        if (not_written > 0) text += ", " + std::to_string(not_written) + " not written";
        return text;
    }
    void write_json(Json &json) const {
        json.key("summary").begin_object();
        json.field("file_count", files);
        json.field("repaired", repaired);
        json.field("untouched", untouched);
        json.field("damaged_beyond_repair", beyond);
        json.field("refused", refused);
        json.field("not_written", not_written);
        json.end_object();
    }
};

}  // namespace

// Checks the options, plans the jobs and runs them round by round. Whatever is wrong with the
// options or the plan returns before a file is repaired; after that the exit code is the
// combination of the files' codes.
int run_repair(const Args &args) {
    Request req;
    req.dry_run = args.has("dry-run");
    req.touch = args.has("touch");
    req.complete = args.has("complete");
    const bool as_json = args.has("json"), as_lines = args.has("json-lines");
    if (as_json && as_lines) return fail(kExitUsage, "--json and --json-lines do not go together");
    int jobs = 1;
    int rc = parse_jobs(args, jobs);
    if (rc != kExitOk) return rc;
    if (args.has("backup")) {
        req.backup = args.value("backup");
        // An empty suffix would make the backup name the file's own name, and a slash would point
        // it into another directory.
        if (req.backup.empty() || req.backup.find('/') != std::string::npos)
            return fail(kExitUsage, "--backup '%s': the suffix must be a non-empty name without '/'", req.backup.c_str());
        if (args.has("output"))
            return fail(kExitUsage, "--backup keeps the original beside a file repaired in place; with -o the original stays as it is");
    }
    std::vector<Job> list;
    rc = plan_jobs(args, list);
    if (rc != kExitOk) return rc;
    const int rounds = mark_rounds(list);
    // Progress redraws one line on the terminal, which would get mixed up with several workers;
    // with JSON output it is left out as well.
    req.quiet = as_json || as_lines || jobs > 1;
    // Counts the files found, not the arguments given: a directory that holds a single file yields
    // a bare JSON object without "files" and "summary".
    const bool several = list.size() > 1;
    Summary sum;
    // Exists only with --json, and the callback below uses it to tell that mode from text. It
    // outlives the rounds, so their records end up in one array.
    std::optional<Json> document;
    if (as_json) {
        document.emplace(stdout);
        if (several) {
            document->begin_object();
            document->key("files").begin_array();
        }
    }
    // The rounds one after the other, each on the workers; text and --json
    // keep the order within a round.
    for (int round = 0; round < rounds; ++round) {
        // The files of this round, each a different file on disk. The output of a later round
        // follows that of an earlier one, so a second name of a file is reported after the first
        // names.
        std::vector<Job> part;
        for (const Job &j : list)
            if (j.round == round) part.push_back(j);
        // The ordering argument is off for --json-lines, which prints each file as soon as it is
        // done. The first function does the work for one index; the second takes its Outcome for
        // counting and printing.
        run_jobs<Outcome>(
            part.size(), jobs, !as_lines,
            [&](size_t i) {
                // Directories below OUT are made only when a file is about to need them. If that
                // fails, this file alone is refused and the round goes on.
                if (!part[i].output.empty() && !make_parents(part[i].output)) {
                    Outcome o;
                    o.path = part[i].path;
                    return refused(o, kExitCannotOpen,
                                   "cannot make the directories of '" + part[i].output + "': " + std::strerror(errno));
                }
                return repair_one(part[i].path, part[i].output, req);
            },
            [&](size_t, Outcome &o) {
                sum.add(o);
                // rc is kExitOk when the first round starts, as other values have returned above.
                rc = combine_exit_codes(rc, o.code);
                if (as_lines) {
                    {
                        // Each record has a writer of its own that ends with the inner block, and
                        // the flush then hands the finished line to a reader on a pipe at once.
                        Json line(stdout, true);
                        print_json(line, o, req.dry_run);
                    }
                    std::fflush(stdout);
                } else if (document) {
                    print_json(*document, o, req.dry_run);
                } else if (!o.error.empty()) {
                    // A failed file gets its error sentence in place of the report line.
                    note("%s", o.error.c_str());
                } else {
                    print_text(o, req.dry_run);
                }
            });
    }
    if (document && several) {
        document->end_array();
        sum.write_json(*document);
        document->end_object();
    }
    // With --json the totals belong to the document, so no line is printed. With --json-lines they
    // go to standard error, which leaves standard output with records only.
    if (!as_json) std::fprintf(as_lines ? stderr : stdout, "%s\n", sum.line(req.dry_run).c_str());
    return rc;
}

}  // namespace cli
