// The steps of a write to a user's file, each announced to a hook before it
// is taken: the tests make a step fail as if the system had refused it, or
// end the process there, to show what a failure or a kill at that point
// leaves behind.
#ifndef ASFKIT_ASF_EDIT_EDIT_STEPS_H
#define ASFKIT_ASF_EDIT_EDIT_STEPS_H

#include <cerrno>
#include <cstdint>

#include "asf/edit/edit_report.h"

namespace asfkit {

// Progress of a long copy: bytes done so far and in all.
using ProgressFn = void (*)(void *user, int64_t done, int64_t total);

enum class EditStep {
    kOpenFile,       // the file itself, for reading or for the in-place write
    kLock,           // the lock that keeps a second editor out
    kWriteJournal,   // the journal's header, the new header, each block's record
    kSyncJournal,
    kExtend,         // the file's new length, before the region behind the header moves
    kWriteInPlace,   // the new header, or a moved block, over the old bytes
    kSyncInPlace,
    kRemoveJournal,
    kOpenTemp,       // the temporary file beside it
    kWriteTemp,      // the new header, then each block of the data
    kSyncTemp,
    kCloseTemp,
    kRename,         // the temporary file over the original
};

struct EditHooks {
    // Nonzero: the step fails (errno EIO). A test's hook may also end the
    // process there, to show what a kill leaves.
    int (*before)(void *user, EditStep step);
    void *user;
    // The block of the in-place move (0: the usual), so that a test's small
    // file moves in several blocks.
    int64_t move_block = 0;
    // Told of each in-place write just before its step is asked about, so
    // that a test can tear it (write part of it) before it ends the process.
    void (*writing)(void *user, int fd, const void *data, int64_t size, int64_t at) = nullptr;
};

// Everything a commit is given besides the file: the hooks (null in
// production), where its failure line goes (may be null), and the progress
// of a long copy (may be null).
struct EditCall {
    const EditHooks *hooks = nullptr;
    EditReport *report = nullptr;
    ProgressFn progress = nullptr;
    void *user = nullptr;
    // How long a commit waits for another editor's lock, in milliseconds.
    int lock_wait_ms = 3000;
};

inline bool step_ok(const EditCall &call, EditStep step) {
    if (call.hooks == nullptr || call.hooks->before(call.hooks->user, step) == 0) return true;
    errno = EIO;
    return false;
}

}  // namespace asfkit

#endif
