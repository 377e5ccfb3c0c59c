// The tag editor's commit with its steps exposed to the tests: each step of
// the write asks a hook first (asf/edit/commit.h), which can make it fail as
// if the system had refused it.
#ifndef ASFKIT_ASF_TAGS_TAG_EDITOR_H
#define ASFKIT_ASF_TAGS_TAG_EDITOR_H

#include <asfkit/asf_tags.h>

#include <cstdint>

#include "asf/edit/commit.h"

namespace asfkit {

int commit_tag_edits(asf_tag_editor_t *ed, asf_tag_progress_fn progress, void *user, const EditHooks *hooks);

// The Padding Object a moving commit leaves for later edits, header included.
// A title, an album and a few numbers take a few hundred bytes; 4 KiB lets
// a dozen such edits, or a changed lyrics text, stay in place, and costs
// nothing measurable beside the media data it sits in front of.
constexpr int64_t kFreshPadding = 4096;

}  // namespace asfkit

#endif
