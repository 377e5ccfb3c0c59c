// Decoded attributes turned into the public records: the strings and the
// pictures they need, all owned here. The reader of a context and the
// editor (for its view of the edited list) build one.
#ifndef ASFKIT_ASF_TAGS_TAG_SET_H
#define ASFKIT_ASF_TAGS_TAG_SET_H

#include <asfkit/asf_tags.h>

#include "asf/tags/pod_vec.h"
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

// Reads every tag object of the stream into attrs and languages (both
// empty). Malformed objects are passed over; kNoMemory or kIoFailed end it.
DecodeStatus read_all_tags(xmedia_io_t *io, const HeaderLayout &layout, LanguageList &languages,
                           PodVec<RawAttr> &attrs);

}  // namespace asfkit

#endif
