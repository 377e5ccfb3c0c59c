// The header of an edited file, written anew from the tag editor's model.
//
// What it keeps: every object it does not need to change, byte for byte and
// in its place; inside a tag object that changes, every attribute not edited
// as its original record, and the bytes behind the last record. Padding
// Objects are what it changes in size: the first one (in file order, at the
// top level or in the Header Extension) takes up the difference, the others
// are merged into it, so that the header keeps its length and nothing behind
// it moves when the padding can absorb the change.
#ifndef ASFKIT_ASF_TAGS_HEADER_BUILDER_H
#define ASFKIT_ASF_TAGS_HEADER_BUILDER_H

#include <cstddef>
#include <cstdint>

#include "asf/tags/tag_edit_model.h"

namespace asfkit {

class HeaderBuilder {
public:
    // pad: the body size of the one Padding Object kept, -1 for none.
    HeaderBuilder(const asf_tag_editor_t &ed, ByteBuf &out, int64_t pad) : ed_(ed), out_(out), pad_(pad) {
        for (int k = 0; k < 4; ++k) primary_[k] = -1;
        const HeaderLayout &layout = *ed.layout;
        for (size_t i = 0; i < layout.objects.size(); ++i) {
            int k = tag_object_of_row(layout.objects[i].row);
            if (k >= 0 && primary_[k] < 0) primary_[k] = static_cast<int>(i);
        }
        for (int k = 0; k < 4; ++k) new_[k] = false;
        for (const RawAttr &a : ed.attrs)
            if (a.source < 0 && primary_[a.object] < 0) new_[a.object] = true;
        new_list_ = ed.language_list < 0 && !ed.languages->names.empty();
    }

    // False when a count or size does not fit its field (memory shows in out.ok()).
    bool build();
    int64_t file_size_field() const { return file_size_at_; }

private:
    void raw(int64_t start, int64_t size) { out_.append(ed_.header + start, static_cast<size_t>(size)); }
    size_t begin_object(const uint8_t *guid) {
        size_t at = out_.size();
        out_.append(guid, 16);
        out_.le(0, 8);
        return at;
    }
    void end_object(size_t at) { out_.patch_le(at + 16, out_.size() - at, 8); }
    void item(size_t i, bool top);
    void padding();
    void new_top_objects();
    void new_extension_objects();
    void extension(size_t i);
    void tag_object(int index, int kind);
    void language_list(int index);
    bool belongs(const RawAttr &a, int index, int kind) const {
        if (a.source >= 0) return a.source == index;
        return a.object == kind && index == primary_[kind];
    }

    const asf_tag_editor_t &ed_;
    ByteBuf &out_;
    int64_t pad_;
    bool pad_done_ = false;
    int primary_[4];
    bool new_[4];
    bool new_list_;
    bool fits_ = true;
    int64_t file_size_at_ = -1;
};

}  // namespace asfkit

#endif
