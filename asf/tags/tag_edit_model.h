// The tag editor's model: the header of a file read into memory with its
// tag objects decoded, and the list of attributes that edits change. Where
// a new value goes (placement) and the Language List it may extend are
// decided here; asf/tags/header_builder.h writes the header anew from it and
// asf/edit/commit.h puts that header into the file.
#ifndef ASFKIT_ASF_TAGS_TAG_EDIT_MODEL_H
#define ASFKIT_ASF_TAGS_TAG_EDIT_MODEL_H

#include <asfkit/asf_tags.h>

#include <cstdint>
#include <new>

#include "asf/edit/edit_report.h"
#include "asf/pod_vec.h"
#include "asf/tags/tag_decoder.h"
#include "asf/tags/tag_set.h"
#include "xmedia/alloc.h"

struct asf_tag_editor {
    char *path = nullptr;         // opened by path, or
    int fd = -1;                  // through the caller's descriptor, with
    char *journal = nullptr;      // the journal path the caller named
    asfkit::EditReport report{};  // the last failure's line
    asfkit::HeaderLayout *layout = nullptr;
    uint8_t *header = nullptr;  // the file's first layout->header_size bytes
    asfkit::LanguageList *languages = nullptr;
    size_t file_languages = 0;    // entries the file's Language List holds
    int language_list = -1;       // its index in the layout, -1 for none
    asfkit::PodVec<asfkit::RawAttr> attrs;
    asfkit::PodVec<uint8_t> changed;        // per layout object: an attribute of it was edited
    asfkit::PodVec<int64_t> records_end;    // per layout object: end of its records
    bool dirty = false;
    asfkit::TagSet *view = nullptr;  // asf_tag_editor_at's records, rebuilt after an edit
};

namespace asfkit {

// The five strings of the Content Description, in their stored order.
extern const char *const kDescriptionNames[5];
constexpr uint32_t kMax16 = 0xFFFF;

template <typename T>
T *make() {
    void *block = mem_alloc(sizeof(T));
    return block != nullptr ? new (block) T() : nullptr;
}

char *copy_text(const char *s);

// Reads the file at ed->path (or ed->fd) into the editor (everything read before is
// dropped first); an ASF_TAGS_ code. unload releases what load read.
int load(asf_tag_editor_t *ed);
void unload(asf_tag_editor_t *ed);
// Drops asf_tag_editor_at's records, to be rebuilt from the list.
void drop_view(asf_tag_editor_t *ed);

bool same_key(const RawAttr &a, const char *name, int stream, int language);
// Whether an object of this kind (ASF_TAG_IN_...) can hold the value.
bool object_holds(int object, const RawAttr &a);

// A new attribute from the caller's record, not placed yet (object -1); on
// a failure nothing of it is left to release.
int make_attr(asf_tag_editor_t *ed, const asf_tag_t *tag, RawAttr &a, uint64_t *number);
// The new value a takes old's place, in the object old stood in.
int take_place(asf_tag_editor_t *ed, RawAttr &old, RawAttr &a, uint64_t number);
// a placed where a new value goes, appended to the list.
int add_placed(asf_tag_editor_t *ed, RawAttr &a, uint64_t number);
void erase_attr(asf_tag_editor_t *ed, size_t i);

}  // namespace asfkit

#endif
