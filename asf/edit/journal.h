// The journaled in-place write of a user's file: new bytes put over spans
// of the file (a header of the same size, fields of a repaired file, an
// index appended), or a longer header with everything behind it moved back,
// in a way that leaves the old file or the new one after a kill, a power
// cut or a failure that lasts, and a file that no reader reads torn.
//
// 1. The journal, a file created with O_EXCL (mode 0600), holds the plan,
//    the file's device and inode, the file's first sector as it was, and
//    the old and new bytes of every span, with their checksums; it is
//    written whole (so that a full disk stops the edit here) and synced.
// 2. The file's first sector (512 bytes, the only write assumed to reach
//    the disk whole or not at all) is replaced by the mark: an identifier
//    that is no ASF header (every reader refuses the file), the file's
//    device and inode, a number the journal carries too, the journal's path,
//    and the progress of the move. Space the file grows by is reserved
//    before, the file lengthened after; one sync.
// 3. The move, from the end backwards in blocks no larger than the shift:
//    a block's write never touches bytes not moved yet, so nothing of the
//    data goes to the journal. Before each block the mark is rewritten with
//    the blocks done and the checksum of the next one (a mark one step
//    behind is told apart from one in step by that checksum); one sync per
//    block.
// 4. The spans behind the first sector, synced; then the first sector as it
//    ends (the mark goes), synced; then the journal goes.
// A move may instead go through a copy of the moving region in the journal
// (InPlacePlan::copy_tail), for the header object editor's shifts of a few
// bytes: step 3 then writes the region at its new place from that copy, in
// blocks of any size, up or down (the file keeps its length after a move
// down); no per-block mark.
// A failure after the mark is undone by the writer (the blocks moved back,
// the old bytes written back, the file cut to its length, the first sector
// restored): "not written, the file is as it was". When that fails too, the
// mark and the journal stay, and the next opener that may write the file
// completes the edit from them.
#ifndef ASFKIT_ASF_EDIT_JOURNAL_H
#define ASFKIT_ASF_EDIT_JOURNAL_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "asf/edit/edit_report.h"
#include "asf/edit/edit_steps.h"
#include "asf/pod_vec.h"

namespace asfkit {

// The write assumed to reach the disk whole or not at all on a power cut
// (eMMC and SD cards promise no more): an in-place write inside one sector
// needs no journal.
constexpr int64_t kSector = 512;

// The block of a moving commit's copy of the data through a new file.
constexpr int64_t kMoveBlock = 1 << 20;
// The largest block of the in-place move (each costs one sync; a block is
// never larger than the shift).
constexpr int64_t kShiftBlock = 8 << 20;

// New bytes at `at` of the file as it ends.
struct FilePatch {
    int64_t at;
    const uint8_t *bytes;
    int64_t size;
};

struct InPlacePlan {
    int64_t old_length = 0;  // the file's length now
    int64_t new_length = 0;  // >= old_length
    // Sorted, disjoint, inside [0, new_length); [old_length, new_length) is
    // covered by patches unless the rest moves.
    const FilePatch *patches = nullptr;
    size_t count = 0;
    // A move: [move_from, old_length) goes to [move_from + shift, new_length),
    // and the one patch is the new header [0, move_from + shift), whose old
    // bytes are [0, move_from).
    int64_t move_from = 0, shift = 0;
    // The move goes through a copy of [move_from, old_length) in the
    // journal (streamed, never held in memory) rather than in blocks no
    // larger than the shift: a shift of any size costs a few syncs, and the
    // shift may be negative (the region moves down; the file keeps its
    // length, new_length = old_length, its last bytes as they were). The
    // header object editor's exact shifts take this way.
    bool copy_tail = false;
    // The file's first bytes as the caller checked them under the lock
    // (null: read from the file): the old bytes come from here.
    const uint8_t *known = nullptr;
    int64_t known_size = 0;
    // The file's modification time is put back after the write.
    bool keep_mtime = false;
};

// The file as the commit holds it: locked, its status, the name shown in
// messages, the journal's absolute path.
struct InPlaceTarget {
    int fd;
    const struct stat *status;
    const char *shown;
    const char *journal;
};

// The whole write. kOk; kIoFailed (and kInvalid, kNoMemory): nothing
// written, the file as it was (the journal removed); kNotSynced: written but
// not confirmed, or left marked with its journal for the next writable open
// (the report says which).
CommitResult write_in_place(const InPlaceTarget &t, const InPlacePlan &plan, const EditCall &call);

// What a look for an interrupted edit found and did.
enum class Recovery {
    kNone,     // nothing pending
    kApplied,  // an interrupted edit completed from its journal
    kKept,     // a mark or a journal left as it is: the line says why
    kRemoved,  // a leftover journal of this file removed: the line says why
};

struct RecoveryReport {
    Recovery outcome = Recovery::kNone;
    EditReport line{};
};

// The mark of an interrupted edit at the start of a file (its first sector,
// already read).
struct EditMark {
    uint64_t dev = 0, ino = 0, nonce = 0;
    char journal[440] = {};  // as recorded: absolute, or a name beside the file (beside_file)
    bool beside_file = false;
    bool readable = false;   // false: the identifier is there, the rest does not check
};
// Whether sector (n bytes, n <= kSector, of the file's start) is a mark.
bool is_edit_mark(const uint8_t *sector, int64_t n, EditMark *mark);

// The edit marked in fd's file (locked, writable; its mark read into mark)
// completed from the journal at journal (absolute, or resolved by the
// caller). kOk with report->outcome kApplied; else the mark and the journal
// stay (kKept and the result says why: kBeingEdited for a journal missing
// or not to be trusted, kIoFailed for a write that failed).
CommitResult complete_marked_edit(int fd, const struct stat &status, const char *shown, const char *journal,
                                  const EditCall &call, RecoveryReport *report);

// A journal at journal for fd's file (locked, unmarked) that an edit left
// behind: removed when it is this file's, written by its owner or by us,
// and the file holds exactly the old or the new bytes it names (kRemoved);
// else kept (kKept) and the result says what stops an edit from using that
// path (kBeingEdited). kOk with kNone when there is nothing there.
CommitResult clear_leftover_journal(int fd, const struct stat &status, const char *shown, const char *journal,
                                    const EditCall &call, RecoveryReport *report);

// The journal's name for a file beside it: ".asfkit-" and a hash of its
// device and inode, which fits any directory's name limit.
bool journal_beside(const char *dir, const struct stat &status, ByteBuf &out);

// For the tests and the fuzz target, which plant journals of their own: the
// bytes of the journal write_in_place writes for a plan (old bytes read from
// fd), and of the mark it puts at the file's start.
bool journal_image(int fd, const struct stat &status, uint64_t nonce, const InPlacePlan &plan, int64_t block,
                   ByteBuf &out);
bool mark_image(const struct stat &status, uint64_t nonce, uint32_t journal_crc, const char *journal, int64_t done,
                uint32_t next_crc, uint8_t out[kSector]);

}  // namespace asfkit

#endif
