// Writing the header anew (asf/tags/header_builder.h).
#include "asf/tags/header_builder.h"

#include <cstring>
#include <initializer_list>

#include "asf/guids.h"
#include "asf/unicode.h"

namespace asfkit {

// Writes a new header into out_ from the old one's layout and the edits in ed_. build() passes
// each top-level object to item(), which copies it, rebuilds it or, for a header extension, lets
// extension() do the same for the objects inside. Objects the old header lacks go in front of the
// first top-level padding, or at the end. Lengths and counts known only afterwards are written as
// 0 and patched. At most one Padding Object is written, with pad_ zero bytes, and none when pad_
// is negative.
void HeaderBuilder::padding() {
    if (pad_ < 0 || pad_done_) return;
    pad_done_ = true;
    size_t at = begin_object(asf_guids[ASF_Padding_Object].guid.bytes);
    out_.zeros(static_cast<size_t>(pad_));
    end_object(at);
}

// Serves both an extension the header already has and one made by new_top_objects(). The index -1
// makes each object from nothing instead of from a span of the old header.
void HeaderBuilder::new_extension_objects() {
    if (primary_[ASF_TAG_IN_METADATA] < 0 && new_[ASF_TAG_IN_METADATA]) tag_object(-1, ASF_TAG_IN_METADATA);
    if (primary_[ASF_TAG_IN_METADATA_LIBRARY] < 0 && new_[ASF_TAG_IN_METADATA_LIBRARY])
        tag_object(-1, ASF_TAG_IN_METADATA_LIBRARY);
    if (new_list_) language_list(-1);
}

// Objects the edits need that the header lacks; the top-level ones stand
// where the first top-level Padding Object stood, or at the end.
void HeaderBuilder::new_top_objects() {
    for (int k : {ASF_TAG_IN_CONTENT_DESCRIPTION, ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION})
        if (primary_[k] < 0 && new_[k]) tag_object(-1, k);
    bool needs_extension = (primary_[ASF_TAG_IN_METADATA] < 0 && new_[ASF_TAG_IN_METADATA]) ||
                           (primary_[ASF_TAG_IN_METADATA_LIBRARY] < 0 && new_[ASF_TAG_IN_METADATA_LIBRARY]) ||
                           new_list_;
    // Where the header has an extension, extension() puts the new inner objects there, so a second
    // one is not made.
    if (ed_.layout->extension >= 0 || !needs_extension) return;
    size_t at = begin_object(asf_guids[ASF_Header_Extension_Object].guid.bytes);
    out_.append(asf_guids[ASF_Reserved_1].guid.bytes, 16);
    out_.le(6, 2);
    size_t data_at = out_.size();
    out_.le(0, 4);
    new_extension_objects();
    // The length leaves out its own four bytes: with the field at 142 and the output ending at
    // 246, it becomes 100.
    out_.patch_le(data_at, out_.size() - data_at - 4, 4);
    end_object(at);
}

// An unchanged object is copied byte for byte. Otherwise the contents are gathered in a separate
// buffer first, so that an object left empty can be dropped before anything reaches out_.
void HeaderBuilder::tag_object(int index, int kind) {
    const HeaderLayout &layout = *ed_.layout;
    if (index >= 0 && !ed_.changed[static_cast<size_t>(index)]) {
        raw(layout.objects[static_cast<size_t>(index)].start, layout.objects[static_cast<size_t>(index)].size);
        return;
    }
    int64_t trailing_from = 0, trailing = 0;
    if (index >= 0) {
        const ObjectSpan &span = layout.objects[static_cast<size_t>(index)];
        trailing_from = ed_.records_end[static_cast<size_t>(index)];
        // Bytes behind the last record are carried over: an object at 1000 of size 300 whose
        // records end at 1280 has 20 of them.
        trailing = span.start + span.size - trailing_from;
    }
    ByteBuf body;
    size_t count = 0;
    if (kind == ASF_TAG_IN_CONTENT_DESCRIPTION) {
        const RawAttr *strings[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        for (const RawAttr &a : ed_.attrs) {
            if (!belongs(a, index, kind)) continue;
            // The first attribute of a name wins; later ones with the same name are not written.
            for (int i = 0; i < 5; ++i)
                if (strings[i] == nullptr && std::strcmp(a.name, kDescriptionNames[i]) == 0) strings[i] = &a;
        }
        // All five lengths come before the five strings, in the same order, and a missing string
        // still needs its length of 0.
        for (const RawAttr *s : strings) {
            body.le(s != nullptr ? s->size : 0, 2);
            count += s != nullptr;
        }
        for (const RawAttr *s : strings)
            if (s != nullptr) body.append(s->data, s->size);
    } else {
        body.le(0, 2);
        for (const RawAttr &a : ed_.attrs) {
            if (!belongs(a, index, kind)) continue;
            ++count;
            // A record taken from the old header is copied as it stood; only attributes without
            // one are encoded below.
            if (a.record_start >= 0) {
                body.append(ed_.header + a.record_start, static_cast<size_t>(a.record_size));
                continue;
            }
            ByteBuf name;
            utf8_to_utf16(a.name, name, true);  // checked when the attribute was made
            // Here the name follows its length directly and the value size has 2 bytes; in the two
            // metadata kinds the name comes after all the fixed fields and the value size has 4.
            if (kind == ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION) {
                body.le(name.size(), 2);
                body.append(name.data(), name.size());
                body.le(static_cast<uint64_t>(a.type), 2);
                body.le(a.size, 2);
            } else {
                body.le(kind == ASF_TAG_IN_METADATA_LIBRARY ? static_cast<uint64_t>(a.language) : 0, 2);
                body.le(static_cast<uint64_t>(a.stream), 2);
                body.le(name.size(), 2);
                body.le(static_cast<uint64_t>(a.type), 2);
                body.le(a.size, 4);
                body.append(name.data(), name.size());
            }
            // A failed conversion would otherwise leave a short name unnoticed; the failure passes
            // through body to out_.
            if (!name.ok()) body.fail();
            body.append(a.data, a.size);
        }
        // The count field has 2 bytes. Writing goes on, and build() returns false in the end.
        if (count > kMax16) fits_ = false;
        body.patch_le(0, count, 2);
    }
    // Trailing bytes alone keep an object alive, with no records in it.
    if (count == 0 && trailing == 0) return;  // an emptied object goes
    if (trailing > 0) body.append(ed_.header + trailing_from, static_cast<size_t>(trailing));
    if (!body.ok()) {
        out_.fail();
        return;
    }
    static const int kRows[4] = {ASF_Content_Description_Object, ASF_Extended_Content_Description_Object,
                                 ASF_Metadata_Object, ASF_Metadata_Library_Object};
    // kRows is indexed by kind, so its order must follow the ASF_TAG_IN_ values.
    const uint8_t *guid = index >= 0 ? ed_.header + layout.objects[static_cast<size_t>(index)].start
                                     : asf_guids[kRows[kind]].guid.bytes;
    size_t at = begin_object(guid);
    out_.append(body.data(), body.size());
    end_object(at);
}

void HeaderBuilder::language_list(int index) {
    const PodVec<char *> &names = ed_.languages->names;
    size_t at;
    size_t from = 0;
    if (index >= 0) {
        const ObjectSpan &span = ed_.layout->objects[static_cast<size_t>(index)];
        // An equal count is taken for an unchanged list, which holds as long as names are only
        // appended.
        if (names.size() == ed_.file_languages) {
            raw(span.start, span.size);
            return;
        }
        // The file's entries as they stand, the new ones behind them.
        at = out_.size();
        raw(span.start, span.size);
        // The count stands behind the 16-byte GUID and the 8-byte size.
        out_.patch_le(at + 24, names.size(), 2);
        from = ed_.file_languages;
    } else {
        at = begin_object(asf_guids[ASF_Language_List_Object].guid.bytes);
        out_.le(names.size(), 2);
    }
    for (size_t i = from; i < names.size(); ++i) {
        ByteBuf text;
        // An empty name becomes a length of 0 with no text behind it.
        if (names[i][0] != '\0') utf8_to_utf16(names[i], text, true);
        out_.le(text.size(), 1);
        out_.append(text.data(), text.size());
        if (!text.ok()) out_.fail();
    }
    end_object(at);
}

void HeaderBuilder::extension(size_t i) {
    const HeaderLayout &layout = *ed_.layout;
    const ObjectSpan &span = layout.objects[i];
    size_t at = out_.size();
    raw(span.start, 42);  // GUID, size (patched), the two reserved fields
    size_t data_at = out_.size();
    out_.le(0, 4);
    bool first = static_cast<int>(i) == layout.extension;
    // Only the extension that the layout names takes the new objects; another one is just carried
    // over.
    bool inserted = !first;
    size_t j = i + 1;
    // Inner objects follow their extension in the flat layout, so the first one not marked ends
    // the run; build() skips them for that reason.
    for (; j < layout.objects.size() && layout.objects[j].in_extension; ++j) {
        if (!inserted && layout.objects[j].row == ASF_Padding_Object) {
            new_extension_objects();
            inserted = true;
        }
        item(j, false);
    }
    if (!inserted) new_extension_objects();
    // Patched before the extra bytes are added, so the data length leaves them out while the
    // object size below counts them.
    out_.patch_le(data_at, out_.size() - data_at - 4, 4);
    // Bytes of the object beyond its declared data, kept.
    int64_t data_end = span.start + 46 + static_cast<int64_t>(load_le(ed_.header + span.start + 42, 4));
    // For an object at 100 of size 200 declaring 130 bytes, the data ends at 276 and the last 24
    // bytes are copied.
    if (data_end < span.start + span.size) raw(data_end, span.start + span.size - data_end);
    if (out_.size() - data_at - 4 > UINT32_MAX) fits_ = false;
    out_.patch_le(at + 16, out_.size() - at, 8);
}

// One object of the layout, as it is or rebuilt; an emptied tag object and
// every Padding Object but the one kept are left out.
void HeaderBuilder::item(size_t i, bool top) {
    const ObjectSpan &span = ed_.layout->objects[i];
    int kind = tag_object_of_row(span.row);
    if (span.row == ASF_Padding_Object) {
        // Padding inside an extension comes here too, so the kept object stands at the first
        // padding met, inner or top-level.
        padding();
    } else if (top && span.row == ASF_Header_Extension_Object) {
        extension(i);
    } else if (kind >= 0) {
        tag_object(static_cast<int>(i), kind);
    } else if (static_cast<int>(i) == ed_.language_list) {
        language_list(static_cast<int>(i));
    } else {
        // The field's place in the output is noted before the copy, while out_.size() is still the
        // object's start, and only if the object is long enough to hold it.
        if (top && span.row == ASF_File_Properties_Object &&
            span.size >= static_cast<int64_t>(file_props::kFileSizeAt + 8))
            file_size_at_ = static_cast<int64_t>(out_.size() + file_props::kFileSizeAt);
        raw(span.start, span.size);
    }
}

bool HeaderBuilder::build() {
    const HeaderLayout &layout = *ed_.layout;
    out_.clear();
    raw(0, 16);
    out_.le(0, 8);   // size
    out_.le(0, 4);   // number of header objects
    out_.append(layout.reserved, 2);
    bool inserted = false;
    for (size_t i = 0; i < layout.objects.size(); ++i) {
        const ObjectSpan &span = layout.objects[i];
        if (span.in_extension) continue;
        if (!inserted && span.row == ASF_Padding_Object) {
            new_top_objects();
            inserted = true;
        }
        item(i, true);
    }
    if (!inserted) new_top_objects();
    // Does nothing if an old Padding Object already gave the padding its place.
    padding();
    // The Number of Header Objects: the children actually written, counted
    // by walking them (every object written has its size by now).
    uint64_t count = 0;
    if (out_.ok()) {
        // Children start at 30, behind the header's fixed fields. Sizes of 104 and 50 lead from 30
        // to 134 and 184, counting 2; a size of 0 would never advance.
        for (size_t pos = 30; pos + 24 <= out_.size(); pos += static_cast<size_t>(load_le(out_.data() + pos + 16, 8)))
            ++count;
    }
    out_.patch_le(16, out_.size(), 8);
    out_.patch_le(kHeaderChildCountAt, count, 4);
    // Tells only whether counts and lengths fit their fields; a failed buffer shows in out_
    // itself.
    return fits_ && count <= UINT32_MAX;
}

}  // namespace asfkit
