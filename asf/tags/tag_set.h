// The tag editor's attributes turned into the public records: the strings
// and the pictures they need, all owned here (the context's tags have their
// own compact store, asf/tags/tag_reader.cpp).
#ifndef ASFKIT_ASF_TAGS_TAG_SET_H
#define ASFKIT_ASF_TAGS_TAG_SET_H

#include <asfkit/asf_tags.h>

#include "asf/pod_vec.h"
#include "asf/tags/tag_decoder.h"

namespace asfkit {

struct TagSet {
    PodVec<asf_tag_t> tags;
    PodVec<asf_picture_t> pictures;
    PodVec<char *> strings;  // texts, MIME types and descriptions made for the records
    ~TagSet();
};

// Fills `set` (empty) with records for attrs, whose blocks and `languages`
// must outlive it. False when memory is exhausted.
bool build_tag_set(const PodVec<RawAttr> &attrs, const LanguageList &languages, TagSet &set);

// The Language List's text of an index, null for none (index 0, an empty
// entry, an index beyond the list or no list).
const char *language_text(const LanguageList &languages, int index);

}  // namespace asfkit

#endif
