// The tag editor's commit with its steps exposed to the tests: each step of
// the write (opening, writing, syncing, renaming) asks a hook first, which
// can make it fail as if the system had refused it.
#ifndef ASFKIT_ASF_TAGS_TAG_EDITOR_H
#define ASFKIT_ASF_TAGS_TAG_EDITOR_H

#include <asfkit/asf_tags.h>

#include <cstdint>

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

int commit_tag_edits(asf_tag_editor_t *ed, asf_tag_progress_fn progress, void *user, const EditHooks *hooks);

// The Padding Object a moving commit leaves for later edits, header included.
// A title, an album and a few numbers take a few hundred bytes; 4 KiB lets
// a dozen such edits, or a changed lyrics text, stay in place, and costs
// nothing measurable beside the media data it sits in front of.
constexpr int64_t kFreshPadding = 4096;
// The block of a moving commit's copy of the data.
constexpr int64_t kCopyBlock = 1 << 20;

}  // namespace asfkit

#endif
