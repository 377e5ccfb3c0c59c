// The tags of a context, read from its stream on first use.
#ifndef ASFKIT_ASF_TAGS_TAG_STATE_H
#define ASFKIT_ASF_TAGS_TAG_STATE_H

namespace asfkit {

struct ContextTags;  // asf/tags/tag_reader.cpp

// A member of ContextState: zero (nothing read yet) at creation.
struct TagState {
    ContextTags *loaded;
};

void release_tag_state(TagState &state);

}  // namespace asfkit

#endif
