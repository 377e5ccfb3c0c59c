// What the header editor's tests need to know of it.
#ifndef ASFKIT_ASF_HEADER_EDITOR_H
#define ASFKIT_ASF_HEADER_EDITOR_H

#include <asfkit/xmedia.h>

#include "asf/edit/edit_steps.h"

namespace asfkit {

// The tail behind a resized object moves through one buffer of this size, on
// the stack so that a replacement allocates nothing (128 KiB suits a thread's
// stack, Android's 1 MiB Java threads included). Measured growing the Content
// Description of a 76 MB file through the file stream, against copying the
// file (medians of 5 to 7): 1 KiB blocks 11.7x the copy, 16 KiB 0.89x, 64 KiB
// 0.36x, 256 KiB 0.29x, 1 MiB 0.31x. A block at least as large as the file
// stream's read-ahead goes straight to the file in both directions; a 64 KiB
// block under the 128 KiB read-ahead cost 0.50x (the tail moves backwards
// when it grows), a 128 KiB one 0.35x.
constexpr int kEditorMoveBlock = 128 * 1024;

// asf_set_header_object over a stream, with the commit's hooks and the line
// of its failure in call (the public call gives the line to the context's
// diagnostics).
int set_header_object(xmedia_io_t *io, int row, const void *data, int len, const EditCall &call);

}  // namespace asfkit

#endif
