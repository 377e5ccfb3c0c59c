// What the header editor's tests need to know of it.
#ifndef ASFKIT_ASF_HEADER_EDITOR_H
#define ASFKIT_ASF_HEADER_EDITOR_H

namespace asfkit {

// The tail behind a resized object moves through one buffer of this size, on
// the stack so that a replacement allocates nothing.
constexpr int kEditorMoveBlock = 64 * 1024;

}  // namespace asfkit

#endif
