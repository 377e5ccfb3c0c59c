// What the header editor's tests need to know of it.
#ifndef ASFKIT_ASF_HEADER_EDITOR_H
#define ASFKIT_ASF_HEADER_EDITOR_H

namespace asfkit {

// The tail behind a resized object moves through one buffer of this size, on
// the stack so that a replacement allocates nothing. Measured growing the
// Content Description of a 76 MB file through the file stream (median of 5,
// against copying the file): 1 KiB blocks 11.7x the copy, 16 KiB 0.89x,
// 64 KiB 0.36x, 256 KiB 0.29x, 1 MiB 0.31x. Beyond 64 KiB the gain is small
// and the buffer would no longer suit a thread's stack.
constexpr int kEditorMoveBlock = 64 * 1024;

}  // namespace asfkit

#endif
