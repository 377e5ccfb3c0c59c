// The tags of a context, read from its stream on first use.
#ifndef ASFKIT_ASF_TAGS_TAG_STATE_H
#define ASFKIT_ASF_TAGS_TAG_STATE_H

#include <asfkit/asf.h>

namespace asfkit {

struct ContextTags;  // asf/tags/tag_reader.cpp

// A member of ContextState: zero (nothing read yet) at creation.
struct TagState {
    ContextTags *loaded;
    bool failed;  // the read failed once: not tried again for this context
};

void release_tag_state(TagState &state);

// Entry `index` of the file's Language List (UTF-8, as stored), loading the
// tags first as their accessors do; null when there is no such entry or
// the tags could not be read.
const char *language_list_entry(asf_context_t *ctx, int index);

}  // namespace asfkit

#endif
