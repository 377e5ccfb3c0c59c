// What a failed write of a user's file says: the step that failed, the path
// it failed on and the system's reason, in one line for the caller to show
// ("cannot create a temporary file in 'music': Permission denied").
#ifndef ASFKIT_ASF_EDIT_EDIT_REPORT_H
#define ASFKIT_ASF_EDIT_EDIT_REPORT_H

namespace asfkit {

// What a write to a user's file ends with, in the commit's own terms; the
// tag editor and the repair give each their own public code.
enum class CommitResult {
    kOk,
    kCannotOpen,    // the file cannot be opened (for writing), or is not a regular file
    kNoMemory,
    kInvalid,       // a bad argument (no journal path for a descriptor's in-place write)
    kIoFailed,      // a read, write, sync or rename failed: the file is as it was
    kBeingEdited,   // another editor holds it, it changed since it was read, or it holds
                    // an interrupted edit that this caller cannot complete: nothing written
    kNotSynced,     // written (or kept in the journal and the file's mark, which the next
                    // writable open completes), not confirmed on the disk
};

struct EditReport {
    char text[640];  // "" until a failure is recorded
};

void clear_report(EditReport *report);
// Records the step (a printf format naming the path) and strerror(err)
// (none when err is 0) and returns code, so that a failure reads
// `return report_failure(r, CommitResult::kIoFailed, errno, "cannot sync '%s'", path);`.
// A null report records nothing. errno is left as it was.
CommitResult report_failure(EditReport *report, CommitResult code, int err, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace asfkit

#endif
