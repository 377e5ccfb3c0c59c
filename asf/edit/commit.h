// The one way asfkit writes a user's file: the tag editor's commits, the
// repair of a file, and edits through a descriptor (Java) all come here.
//
// Every commit opens the file (refusing what is not a regular file, without
// blocking on a FIFO), takes the editors' lock (asf/edit/file_lock.h),
// completes an interrupted edit the file's mark names (asf/edit/journal.h),
// deals with a journal an edit left behind, removes temporary files an
// interrupted moving edit left, and checks that the file is still what the
// caller read; then it writes, in one of three ways:
//   - in place, the span of a header of the same size that changes, inside
//     one sector by one write;
//   - in place through the journal and the file's mark (asf/edit/journal.h):
//     a longer span, spans of a repaired file, or a longer header with
//     everything behind it moved back (a descriptor, which has no name to
//     rename over; a file with several hard links, which must keep its
//     inode; a file whose owner a new file of ours could not have);
//   - anew: the whole file written to a temporary file beside it (unnamed
//     where the file system allows, so that a killed process leaves
//     nothing), synced, given the original's owner, extended attributes and
//     mode, then renamed over it once its length and modification time are
//     checked again (a file that grew meanwhile is refused, not cut).
// The result (asf/edit/edit_report.h) says what the file holds: kOk;
// kIoFailed and kBeingEdited: the file as it was; kNotSynced: the new
// content written (or marked, with the journal the next writable open
// completes), not confirmed on disk. Every failure leaves its line in
// call.report.
#ifndef ASFKIT_ASF_EDIT_COMMIT_H
#define ASFKIT_ASF_EDIT_COMMIT_H

#include <asfkit/xmedia.h>
#include <sys/stat.h>

#include <cstdint>

#include "asf/edit/edit_steps.h"
#include "asf/edit/journal.h"
#include "asf/pod_vec.h"

namespace asfkit {

// A user's file as a commit holds it: opened, then locked.
class EditTarget {
public:
    EditTarget() = default;
    EditTarget(const EditTarget &) = delete;
    EditTarget &operator=(const EditTarget &) = delete;
    ~EditTarget();

    // By path (UTF-8; a symbolic link is followed, and stays one), for
    // reading and writing (or reading only, locked shared: a file that is
    // only read while a copy of it is written elsewhere). Its journal lies
    // beside it, named after its device and inode.
    // kCannotOpen when it cannot be opened or is not a regular file.
    CommitResult open_path(const char *path, const EditCall &call, bool writable = true);
    // Through the caller's read-write descriptor, which stays the caller's
    // (the commit locks and writes through a description of its own where
    // /proc gives one); journal names the journal file (null: no journal
    // can be written; a relative path is taken from the working directory).
    // shown (may be null: "descriptor N") names the file in messages.
    CommitResult open_fd(int fd, const char *journal, const EditCall &call, const char *shown = nullptr);
    // The lock, then the leftovers: an interrupted edit the file's mark
    // names completed (a reader only: kBeingEdited), a journal left behind
    // removed when it provably is one of this file, stale temporary files
    // removed. A descriptor's file that was unlinked or replaced meanwhile:
    // kBeingEdited. found (may be null) says what was found and done.
    CommitResult lock(const EditCall &call, RecoveryReport *found = nullptr);

    int fd() const { return fd_; }
    const struct stat &status() const { return status_; }
    const char *path() const { return name(shown_); }
    const char *real_path() const { return name(real_); }
    const char *dir() const { return name(dir_); }
    const char *base() const { return name(base_); }
    const char *journal() const { return journal_.size() != 0 ? name(journal_) : nullptr; }
    bool by_descriptor() const { return !by_path_; }
    // Whether the file must keep its inode: a descriptor's file, or one
    // with several names.
    bool keeps_inode() const { return !by_path_ || status_.st_nlink > 1; }
    // The length and modification time still those seen at the lock.
    CommitResult unchanged(const EditCall &call) const;
    InPlaceTarget in_place() const { return InPlaceTarget{fd_, &status_, path(), journal()}; }

private:
    static const char *name(const ByteBuf &b) { return reinterpret_cast<const char *>(b.data()); }
    int fd_ = -1;      // what the commit reads and writes
    int own_fd_ = -1;  // the description the commit opened (closed with it)
    bool by_path_ = false;
    bool writable_ = true;
    struct stat status_ = {};
    ByteBuf shown_, real_, dir_, base_, journal_;
};

// The line every opener gives for a file that holds an interrupted edit it
// cannot complete (a printf format taking the file's name).
const char *edit_pending_line();

// For an opener that only reads: kBeingEdited, with edit_pending_line in
// line, when fd's file carries the mark of an interrupted edit; never
// writes.
CommitResult pending_edit(int fd, const char *shown, EditReport *line);

// What an interrupted edit left for the file at path (or fd's, with its
// journal path) completed or dealt with, as the file's mark and the journal
// show: kOk (report: nothing there, applied, or a leftover removed; a
// leftover journal of a file this process may not write is left in place),
// kBeingEdited (a mark this process cannot complete: no right to write, or
// a journal that is missing or not to be trusted; another editor's lock),
// kIoFailed (the completion failed; mark and journal kept). report (may be
// null) gets the outcome and its line.
CommitResult recover_path(const char *path, const EditCall &call, RecoveryReport *report = nullptr);
CommitResult recover_fd(int fd, const char *journal, const EditCall &call, RecoveryReport *report = nullptr);

// The file and the header it must still start with.
struct HeaderCommit {
    const char *path;     // by path, or
    int fd;               // by descriptor (path null), with
    const char *journal;  // its journal
    const uint8_t *old_header;
    int64_t old_size;
};

// Whether a moving commit of this file moves its data in place (a
// descriptor's file, one with several links, one whose owner or group a new
// file of this process could not be given) rather than writing a new file.
bool moves_in_place(const HeaderCommit &commit);

// header (as long as the old one) over the old header.
CommitResult commit_in_place(const HeaderCommit &commit, const ByteBuf &header, const EditCall &call);
// header in place of the old one, everything behind it kept: a new file
// renamed over the old, or for a descriptor or a file with several links
// the journaled rewrite in place. The File Properties' File Size at
// file_size_at in header (-1: none) follows the new length when it held the
// old one.
CommitResult commit_moved(const HeaderCommit &commit, ByteBuf &header, int64_t file_size_at, const EditCall &call);

// The header object editor's commit, through the descriptor of the
// caller's stream: its file keeps its inode, so that the stream reads the
// edited file on. open_stream_target opens and locks it (an interrupted
// edit its mark names is completed first, as by any commit), with the
// journal beside the file's real name (found through /proc: a descriptor
// whose file has no name there cannot be given a journal, kInvalid); the
// caller then reads the header it edits.
CommitResult open_stream_target(EditTarget &t, int fd, const EditCall &call);
// One object of the header replaced: the bytes at `at` (old_size of them,
// as the caller read them under the lock) become new_size new bytes,
// everything behind them moves by the difference (up, the file growing, or
// down, the file keeping its length and its last bytes), and the Header
// Object's size (header_size as read) follows. In place, through the journal and the file's mark, the moving
// region copied into the journal, so that a shift of a few bytes costs a
// few syncs; nothing of the header before the object is held or written.
// An object of the same size writes only the span that changes (one write
// inside a sector, else journaled), as commit_in_place does.
struct ObjectChange {
    int64_t at;
    const uint8_t *old_bytes;
    int64_t old_size;
    const uint8_t *new_bytes;
    int64_t new_size;
    int64_t header_size;
};
CommitResult commit_object(EditTarget &t, const ObjectChange &change, const EditCall &call);

// Spans of a file rewritten in place (asfkit repair of a file that keeps
// its inode, links and, when asked, modification time): the old bytes under
// each span are journaled with the new ones, so that the file is old or new
// after any failure or kill.
struct PatchCommit {
    const char *path;            // by path, or
    int fd;                      // by descriptor (path null), with
    const char *journal;         // its journal
    const struct stat *read_as;  // the file when the caller read it (null: not checked): another
                                 // file, length or modification time now is kBeingEdited
    const FilePatch *patches;    // sorted, disjoint; in the header (the Data Object's own header
                                 // included) or past the old length
    size_t count;
    int64_t new_length;          // >= the old length; [old length, new_length) covered by patches
    bool keep_mtime;
};
CommitResult commit_patches(const PatchCommit &patch, const EditCall &call);

// The general entry for a program that writes a whole new file from a
// user's file (asfkit repair): the new file replaces `target`, or is made
// there when it does not exist. `model` is the original: locked for the
// whole commit (shared when target is another file, so that the original
// needs no write permission then), its interrupted edit's journal applied
// first, its owner, extended attributes and mode given to the new file.
// read_as (may be null): the original's status when the caller read it,
// before this call; a file that is no longer that one, or has another
// length or modification time, is refused with kBeingEdited. produce hands
// the bytes to the sink in order and returns 0, else a failure of its own
// (the caller keeps its code; kIoFailed comes back, with a line in report
// only when the sink's write failed); nothing is renamed then. The new file
// is written to a temporary file beside target (unnamed where the file
// system allows), synced, and renamed over target once the original's
// length and modification time are seen unchanged. The commit's failures
// have their line in report (may be null). The write steps ask the hooks as
// the tag editor's do.
using CommitSink = int (*)(void *sink_user, const void *data, size_t size);
using CommitProducer = int (*)(void *user, CommitSink sink, void *sink_user);
CommitResult commit_new_file(const char *target, const char *model, CommitProducer produce, void *user,
                             const EditHooks *hooks, const struct stat *read_as = nullptr, EditReport *report = nullptr);

}  // namespace asfkit

#endif
