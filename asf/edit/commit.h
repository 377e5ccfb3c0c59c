// Putting a new header into a user's file: in place, over the old header of
// the same length, or by writing the whole file anew to a temporary file
// beside it and renaming that over it. Each step of the write (opening,
// writing, syncing, renaming) asks a hook first, which the tests use to make
// it fail as if the system had refused it.
//
// Results are ASF_TAGS_ codes; ASF_TAGS_MALFORMED when the file no longer
// starts with the header the caller read (another program changed it).
#ifndef ASFKIT_ASF_EDIT_COMMIT_H
#define ASFKIT_ASF_EDIT_COMMIT_H

#include <asfkit/asf_tags.h>

#include <cstdint>

#include "asf/tags/pod_vec.h"

namespace asfkit {

enum class EditStep {
    kOpenFile,       // the file itself, for reading or for the in-place write
    kWriteInPlace,   // the new header over the old one
    kSyncInPlace,
    kOpenTemp,       // the temporary file beside it
    kWriteTemp,      // the new header, then each block of the data
    kSyncTemp,
    kCloseTemp,
    kRename,         // the temporary file over the original
};

struct EditHooks {
    // Nonzero: the step fails (errno EIO). The rename hook of a test may
    // also end the process there, to show what a kill leaves.
    int (*before)(void *user, EditStep step);
    void *user;
};

// The file and the header it must still start with.
struct HeaderCommit {
    const char *path;
    const uint8_t *old_header;
    int64_t old_size;
};

// The block of a moving commit's copy of the data.
constexpr int64_t kCopyBlock = 1 << 20;

// header (as long as the old one) over the old header.
int commit_in_place(const HeaderCommit &commit, const ByteBuf &header, const EditHooks *hooks);
// The file anew: header, then everything behind the old header. The File
// Properties' File Size at file_size_at in header (-1: none) follows the
// new length when it held the old one.
int commit_moved(const HeaderCommit &commit, ByteBuf &header, int64_t file_size_at, asf_tag_progress_fn progress,
                 void *user, const EditHooks *hooks);

// A whole file written anew through a temporary file beside `target`,
// synced and renamed over it (a target that does not exist yet is made).
// `model` is the file whose permission bits and owner the new file takes
// (the original; target itself when it is replaced). produce hands the
// bytes to the sink in order and returns 0, else a failure of its own,
// which is returned as it is; nothing is renamed then. The commit's own
// failures are ASF_TAGS_ codes (ASF_TAGS_CANNOT_OPEN when model cannot be
// opened). The write steps ask the hooks as commit_moved's do.
using CommitSink = int (*)(void *sink_user, const void *data, size_t size);
using CommitProducer = int (*)(void *user, CommitSink sink, void *sink_user);
int commit_new_file(const char *target, const char *model, CommitProducer produce, void *user,
                    const EditHooks *hooks);

}  // namespace asfkit

#endif
