// The tag editor's commit with its steps exposed to the tests: each step of
// the write asks a hook first (asf/edit/edit_steps.h), which can make it fail as
// if the system had refused it.
#ifndef ASFKIT_ASF_TAGS_TAG_EDITOR_H
#define ASFKIT_ASF_TAGS_TAG_EDITOR_H

#include <asfkit/asf_tags.h>

#include <cstdint>

#include "asf/edit/edit_report.h"
#include "asf/edit/edit_steps.h"

namespace asfkit {

int commit_tag_edits(asf_tag_editor_t *ed, asf_tag_progress_fn progress, void *user, const EditHooks *hooks);

// A commit's result (asf/edit/edit_report.h) under the tag editor's numbers.
int tags_result(CommitResult r);

// The Padding Object a moving commit leaves for later edits, header included,
// for a file of file_size bytes: room for what people add next, a cover of
// up to 256 KiB included (a title or a few numbers take a few hundred bytes),
// growing with the file at 1 % (mutagen's share) and bounded at 1 MiB; never
// more than the file itself (4 KiB at least), so that a small file does not
// grow manifold.
// Measured: a moving edit of a 700 MB video takes 1.5 s (warm cache), of a
// 4.5 MB song 90 ms, where an edit the padding absorbs takes 10 ms.
int64_t fresh_padding(int64_t file_size);

// The padding of a moving commit that moves the file's data in place (a
// descriptor's file, one with several links): the shift bounds the blocks
// of the move and each block costs a sync, so the padding is made large
// enough that the data moves in at most kInPlaceMoveBlocks blocks (up to
// the largest block, 8 MiB), fresh_padding at least. Measured on a 200 MB
// file (a hard link, `meta --title`, medians of 5 side by side with the
// same edit by path): with the 1 MiB of fresh_padding 2.18x the path edit
// (200 blocks, 200 syncs), with 6.25 MiB (32 blocks) 1.09x; the file grows
// by 3 % instead of 0.5 %, room for later edits in place.
constexpr int64_t kInPlaceMoveBlocks = 32;
int64_t in_place_padding(int64_t file_size);

}  // namespace asfkit

#endif
