// The tag editor: the header of a file read into memory with its tag objects
// decoded, edits made to the list of attributes, and a commit that writes
// the header anew.
//
// What the commit keeps: every object it does not need to change, byte for
// byte and in its place; inside a tag object that changes, every attribute
// not edited as its original record, and the bytes behind the last record.
// Padding Objects are what it changes in size: the first one (in file order,
// at the top level or in the Header Extension) takes up the difference, the
// others are merged into it, so that the header keeps its length and nothing
// behind it moves. When the padding cannot absorb the change the whole file
// is written to a temporary file beside it, with a fresh Padding Object, and
// renamed over it.
#include "asf/tags/tag_editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "asf/guids.h"
#include "asf/tags/pod_vec.h"
#include "asf/tags/tag_decoder.h"
#include "asf/tags/tag_set.h"
#include "xmedia/alloc.h"

struct asf_tag_editor {
    char *path = nullptr;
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

namespace {

const char *const kDescriptionNames[5] = {"Title", "Author", "Copyright", "Description", "Rating"};
constexpr uint32_t kMax16 = 0xFFFF;

char *copy_text(const char *s) {
    size_t n = std::strlen(s) + 1;
    auto *out = static_cast<char *>(mem_alloc(n));
    if (out != nullptr) std::memcpy(out, s, n);
    return out;
}

void drop_view(asf_tag_editor_t *ed) {
    if (ed->view == nullptr) return;
    ed->view->~TagSet();
    mem_free(ed->view);
    ed->view = nullptr;
}

// Everything read from the file, so that it can be read again.
void unload(asf_tag_editor_t *ed) {
    drop_view(ed);
    release_attrs(ed->attrs);
    ed->changed.truncate(0);
    ed->records_end.truncate(0);
    if (ed->layout != nullptr) {
        ed->layout->~HeaderLayout();
        mem_free(ed->layout);
        ed->layout = nullptr;
    }
    if (ed->languages != nullptr) {
        ed->languages->~LanguageList();
        mem_free(ed->languages);
        ed->languages = nullptr;
    }
    mem_free(ed->header);
    ed->header = nullptr;
    ed->language_list = -1;
    ed->file_languages = 0;
    ed->dirty = false;
}

template <typename T>
T *make() {
    void *block = mem_alloc(sizeof(T));
    return block != nullptr ? new (block) T() : nullptr;
}

int status_result(DecodeStatus st) {
    switch (st) {
    case DecodeStatus::kOk: return ASF_TAGS_OK;
    case DecodeStatus::kMalformed: return ASF_TAGS_MALFORMED;
    case DecodeStatus::kNoMemory: return ASF_TAGS_NO_MEMORY;
    default: return ASF_TAGS_IO_FAILED;
    }
}

int load_from(asf_tag_editor_t *ed, xmedia_io_t *io) {
    ed->layout = make<HeaderLayout>();
    ed->languages = make<LanguageList>();
    if (ed->layout == nullptr || ed->languages == nullptr) return ASF_TAGS_NO_MEMORY;
    HeaderLayout &layout = *ed->layout;
    DecodeStatus st = walk_header_layout(io, layout);
    if (st != DecodeStatus::kOk) return status_result(st);
    // Only a header that walks to its end, with the Data Object behind it,
    // is rewritten: the editor must know every byte it keeps.
    if (!layout.complete || !layout.data_object_follows) return ASF_TAGS_MALFORMED;
    for (size_t i = 0; i < layout.objects.size(); ++i) {
        if (layout.objects[i].row != ASF_Language_List_Object) continue;
        st = decode_language_list(io, layout.objects[i], *ed->languages);
        if (st != DecodeStatus::kOk) return status_result(st);
        ed->language_list = static_cast<int>(i);
        ed->file_languages = ed->languages->names.size();
        break;
    }
    for (size_t i = 0; i < layout.objects.size(); ++i) {
        size_t first = ed->attrs.size();
        int64_t end = 0;
        st = decode_tag_object(io, layout.objects[i], ed->languages->names.size(), ed->attrs, &end);
        if (st != DecodeStatus::kOk) return status_result(st);
        for (size_t a = first; a < ed->attrs.size(); ++a) ed->attrs[a].source = static_cast<int>(i);
        if (!ed->changed.push(0) || !ed->records_end.push(end)) return ASF_TAGS_NO_MEMORY;
    }
    if (layout.header_size > static_cast<int64_t>(SIZE_MAX / 2)) return ASF_TAGS_NO_MEMORY;
    ed->header = static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(layout.header_size)));
    if (ed->header == nullptr) return ASF_TAGS_NO_MEMORY;
    if (xmedia_io_seek(io, 0, SEEK_SET) != 0) return ASF_TAGS_IO_FAILED;
    for (int64_t done = 0; done < layout.header_size;) {
        int64_t part = layout.header_size - done < (1 << 30) ? layout.header_size - done : (1 << 30);
        if (xmedia_io_read(io, ed->header + done, static_cast<int>(part)) != part) return ASF_TAGS_IO_FAILED;
        done += part;
    }
    return ASF_TAGS_OK;
}

int load(asf_tag_editor_t *ed, const EditHooks *hooks) {
    unload(ed);
    if (hooks != nullptr && hooks->before(hooks->user, EditStep::kOpenFile) != 0) return ASF_TAGS_CANNOT_OPEN;
    int fd = ::open(ed->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ASF_TAGS_CANNOT_OPEN;
    xmedia_io_t *io = asf_fd_io_open(fd, 0);
    int result = io == nullptr ? ASF_TAGS_NO_MEMORY : load_from(ed, io);
    asf_fd_io_close(io);
    ::close(fd);
    if (result != ASF_TAGS_OK) unload(ed);
    return result;
}

// ---------------------------------------------------------------------------
// Edits

bool same_language(const char *a, const char *b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// The Language List index of a language, added to the list when new; 0 for
// none. -1 for a text the list cannot hold (its length is one byte).
int language_index(asf_tag_editor_t *ed, const char *language, int *result) {
    *result = ASF_TAGS_OK;
    if (language == nullptr || language[0] == '\0') return 0;
    PodVec<char *> &names = ed->languages->names;
    for (size_t i = 1; i < names.size(); ++i)
        if (same_language(names[i], language)) return static_cast<int>(i);
    ByteBuf encoded;
    if (!utf8_to_utf16(language, encoded, true) || encoded.size() > 255) {
        *result = encoded.ok() ? ASF_TAGS_INVALID : ASF_TAGS_NO_MEMORY;
        return -1;
    }
    if (names.size() >= kMax16) {
        *result = ASF_TAGS_INVALID;
        return -1;
    }
    // A list made here starts with empty entries: index 0, which readers
    // take for "no language", and every index the file's attributes already
    // name without a list (mutagen writes such), so that none of them comes
    // to name the new language.
    if (names.empty()) {
        int used = 0;
        for (const RawAttr &a : ed->attrs)
            if (a.language > used) used = a.language;
        for (int i = 0; i <= used; ++i) {
            char *none = copy_text("");
            if (none == nullptr || !names.push(none)) {
                mem_free(none);
                *result = ASF_TAGS_NO_MEMORY;
                return -1;
            }
        }
    }
    char *copy = copy_text(language);
    if (copy == nullptr || !names.push(copy)) {
        mem_free(copy);
        *result = ASF_TAGS_NO_MEMORY;
        return -1;
    }
    return static_cast<int>(names.size() - 1);
}

bool is_description_name(const char *name) {
    for (const char *n : kDescriptionNames)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

bool same_key(const RawAttr &a, const char *name, int stream, int language) {
    return a.stream == stream && a.language == language && std::strcmp(a.name, name) == 0;
}

// Whether an object of this kind can hold the value.
bool object_holds(int object, const RawAttr &a) {
    switch (object) {
    case ASF_TAG_IN_CONTENT_DESCRIPTION:
        return a.type == ASF_TAG_UNICODE && a.stream == 0 && a.language == 0 && a.size <= kMax16 &&
               is_description_name(a.name);
    case ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION:
        return a.type != ASF_TAG_GUID && a.stream == 0 && a.language == 0 && a.size <= kMax16;
    case ASF_TAG_IN_METADATA: return a.type != ASF_TAG_GUID && a.language == 0 && a.size <= kMax16;
    default: return true;
    }
}

// A value of the name for the same stream outside the Metadata Library.
bool has_value_of_name(const asf_tag_editor_t *ed, const RawAttr &a) {
    for (const RawAttr &o : ed->attrs)
        if (o.object != ASF_TAG_IN_METADATA_LIBRARY && o.stream == a.stream && std::strcmp(o.name, a.name) == 0)
            return true;
    return false;
}

// Where a new value goes: the Content Description for its five names, the
// Extended Content Description for whole-file values, the Metadata Object
// for per-stream ones, the Metadata Library for what those cannot hold (a
// value over 65,535 bytes, a GUID, a language, a second value of a name).
int place(const asf_tag_editor_t *ed, const RawAttr &a) {
    // The Content Description's slot for its names is taken first, even
    // where a copy stands elsewhere (ffmpeg's Extended Content Description
    // "Description").
    bool slot_free = true;
    for (const RawAttr &o : ed->attrs)
        if (o.object == ASF_TAG_IN_CONTENT_DESCRIPTION && std::strcmp(o.name, a.name) == 0) slot_free = false;
    if (slot_free && object_holds(ASF_TAG_IN_CONTENT_DESCRIPTION, a)) return ASF_TAG_IN_CONTENT_DESCRIPTION;
    if (has_value_of_name(ed, a)) return ASF_TAG_IN_METADATA_LIBRARY;
    const int order[] = {ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION, ASF_TAG_IN_METADATA};
    for (int object : order) {
        if (object == ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION && a.stream != 0) continue;
        if (object == ASF_TAG_IN_METADATA && a.stream == 0) continue;
        if (object_holds(object, a)) return object;
    }
    return ASF_TAG_IN_METADATA_LIBRARY;
}

// The value bytes of a numeric type as the object stores it.
void encode_number(RawAttr &a, uint64_t number) {
    int width = 0;
    switch (a.type) {
    case ASF_TAG_BOOL:
        width = a.object == ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION ? 4 : 2;
        number = number != 0;
        break;
    case ASF_TAG_DWORD: width = 4; break;
    case ASF_TAG_QWORD: width = 8; break;
    case ASF_TAG_WORD: width = 2; break;
    default: return;
    }
    store_le(a.data, number, width);
    a.size = static_cast<uint32_t>(width);
}

bool is_number(int type) {
    return type == ASF_TAG_BOOL || type == ASF_TAG_DWORD || type == ASF_TAG_QWORD || type == ASF_TAG_WORD;
}

int fill_attr(asf_tag_editor_t *ed, const asf_tag_t *tag, RawAttr &a, uint64_t *number) {
    a = RawAttr{nullptr, 0, nullptr, 0, 0, 0, -1, -1, 0, -1};
    if (tag == nullptr || tag->name == nullptr || tag->type < ASF_TAG_UNICODE || tag->type > ASF_TAG_GUID ||
        tag->stream < 0 || tag->stream > 127)
        return ASF_TAGS_INVALID;
    ByteBuf name;
    if (!utf8_to_utf16(tag->name, name, true)) return ASF_TAGS_INVALID;
    if (!name.ok()) return ASF_TAGS_NO_MEMORY;
    if (name.size() > kMax16) return ASF_TAGS_INVALID;
    ByteBuf value;
    *number = tag->number;
    switch (tag->type) {
    case ASF_TAG_UNICODE:
        if (tag->text == nullptr || !utf8_to_utf16(tag->text, value, true)) return ASF_TAGS_INVALID;
        break;
    case ASF_TAG_BYTES:
    case ASF_TAG_GUID:
        if ((tag->data == nullptr && tag->size != 0) || (tag->type == ASF_TAG_GUID && tag->size != 16))
            return ASF_TAGS_INVALID;
        value.append(tag->data, tag->size);
        break;
    default: value.zeros(8); break;
    }
    if (!value.ok()) return ASF_TAGS_NO_MEMORY;
    if (value.size() > UINT32_MAX) return ASF_TAGS_INVALID;
    int result = ASF_TAGS_OK;
    int language = language_index(ed, tag->language, &result);
    if (language < 0) return result;
    a.name = copy_text(tag->name);
    if (a.name == nullptr) return ASF_TAGS_NO_MEMORY;
    a.type = tag->type;
    a.size = static_cast<uint32_t>(value.size());
    a.data = value.release();
    a.stream = tag->stream;
    a.language = language;
    return ASF_TAGS_OK;
}

void mark_changed(asf_tag_editor_t *ed, const RawAttr &a) {
    if (a.source >= 0) ed->changed[static_cast<size_t>(a.source)] = 1;
    ed->dirty = true;
    drop_view(ed);
}

// A new attribute from the caller's record, not placed yet (object -1); on
// a failure nothing of it is left to release.
int make_attr(asf_tag_editor_t *ed, const asf_tag_t *tag, RawAttr &a, uint64_t *number) {
    int r = fill_attr(ed, tag, a, number);
    if (r != ASF_TAGS_OK) release_attr(a);
    return r;
}

// The new value a takes old's place, in the object old stood in.
int take_place(asf_tag_editor_t *ed, RawAttr &old, RawAttr &a, uint64_t number) {
    a.object = old.object;
    a.source = old.source;
    if (is_number(a.type)) encode_number(a, number);
    mark_changed(ed, old);
    release_attr(old);
    old = a;
    return ASF_TAGS_OK;
}

int add_placed(asf_tag_editor_t *ed, RawAttr &a, uint64_t number) {
    a.object = place(ed, a);
    if (is_number(a.type)) encode_number(a, number);
    if (!ed->attrs.push(a)) {
        release_attr(a);
        return ASF_TAGS_NO_MEMORY;
    }
    mark_changed(ed, a);
    // A new value goes into the first object of its kind, which changes.
    const PodVec<ObjectSpan> &objects = ed->layout->objects;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (tag_object_of_row(objects[i].row) == a.object) {
            ed->changed[i] = 1;
            break;
        }
    }
    return ASF_TAGS_OK;
}

void erase_attr(asf_tag_editor_t *ed, size_t i) {
    mark_changed(ed, ed->attrs[i]);
    release_attr(ed->attrs[i]);
    ed->attrs.erase(i);
}

// ---------------------------------------------------------------------------
// Writing the header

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

void HeaderBuilder::padding() {
    if (pad_ < 0 || pad_done_) return;
    pad_done_ = true;
    size_t at = begin_object(asf_guids[ASF_Padding_Object].guid.bytes);
    out_.zeros(static_cast<size_t>(pad_));
    end_object(at);
}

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
    if (ed_.layout->extension >= 0 || !needs_extension) return;
    size_t at = begin_object(asf_guids[ASF_Header_Extension_Object].guid.bytes);
    out_.append(asf_guids[ASF_Reserved_1].guid.bytes, 16);
    out_.le(6, 2);
    size_t data_at = out_.size();
    out_.le(0, 4);
    new_extension_objects();
    out_.patch_le(data_at, out_.size() - data_at - 4, 4);
    end_object(at);
}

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
        trailing = span.start + span.size - trailing_from;
    }
    ByteBuf body;
    size_t count = 0;
    if (kind == ASF_TAG_IN_CONTENT_DESCRIPTION) {
        const RawAttr *strings[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        for (const RawAttr &a : ed_.attrs) {
            if (!belongs(a, index, kind)) continue;
            for (int i = 0; i < 5; ++i)
                if (strings[i] == nullptr && std::strcmp(a.name, kDescriptionNames[i]) == 0) strings[i] = &a;
        }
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
            if (a.record_start >= 0) {
                body.append(ed_.header + a.record_start, static_cast<size_t>(a.record_size));
                continue;
            }
            ByteBuf name;
            utf8_to_utf16(a.name, name, true);  // checked when the attribute was made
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
            if (!name.ok()) body.fail();
            body.append(a.data, a.size);
        }
        if (count > kMax16) fits_ = false;
        body.patch_le(0, count, 2);
    }
    if (count == 0 && trailing == 0) return;  // an emptied object goes
    if (trailing > 0) body.append(ed_.header + trailing_from, static_cast<size_t>(trailing));
    if (!body.ok()) {
        out_.fail();
        return;
    }
    static const int kRows[4] = {ASF_Content_Description_Object, ASF_Extended_Content_Description_Object,
                                 ASF_Metadata_Object, ASF_Metadata_Library_Object};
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
        if (names.size() == ed_.file_languages) {
            raw(span.start, span.size);
            return;
        }
        // The file's entries as they stand, the new ones behind them.
        at = out_.size();
        raw(span.start, span.size);
        out_.patch_le(at + 24, names.size(), 2);
        from = ed_.file_languages;
    } else {
        at = begin_object(asf_guids[ASF_Language_List_Object].guid.bytes);
        out_.le(names.size(), 2);
    }
    for (size_t i = from; i < names.size(); ++i) {
        ByteBuf text;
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
    bool inserted = !first;
    size_t j = i + 1;
    for (; j < layout.objects.size() && layout.objects[j].in_extension; ++j) {
        if (!inserted && layout.objects[j].row == ASF_Padding_Object) {
            new_extension_objects();
            inserted = true;
        }
        item(j, false);
    }
    if (!inserted) new_extension_objects();
    out_.patch_le(data_at, out_.size() - data_at - 4, 4);
    // Bytes of the object beyond its declared data, kept.
    int64_t data_end = span.start + 46 + static_cast<int64_t>(load_le(ed_.header + span.start + 42, 4));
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
        padding();
    } else if (top && span.row == ASF_Header_Extension_Object) {
        extension(i);
    } else if (kind >= 0) {
        tag_object(static_cast<int>(i), kind);
    } else if (static_cast<int>(i) == ed_.language_list) {
        language_list(static_cast<int>(i));
    } else {
        if (top && span.row == ASF_File_Properties_Object && span.size >= 48)
            file_size_at_ = static_cast<int64_t>(out_.size()) + 40;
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
    padding();
    // The Number of Header Objects: the children actually written, counted
    // by walking them (every object written has its size by now).
    uint64_t count = 0;
    if (out_.ok()) {
        for (size_t pos = 30; pos + 24 <= out_.size(); pos += static_cast<size_t>(load_le(out_.data() + pos + 16, 8)))
            ++count;
    }
    out_.patch_le(16, out_.size(), 8);
    out_.patch_le(24, count, 4);
    return fits_ && count <= UINT32_MAX;
}

// ---------------------------------------------------------------------------
// Committing

bool step_ok(const EditHooks *hooks, EditStep step) {
    if (hooks == nullptr || hooks->before(hooks->user, step) == 0) return true;
    errno = EIO;
    return false;
}

bool write_all(xmedia_io_t *io, const uint8_t *p, int64_t n, const EditHooks *hooks, EditStep step) {
    while (n > 0) {
        int part = n < (1 << 30) ? static_cast<int>(n) : (1 << 30);
        if (!step_ok(hooks, step) || xmedia_io_write(io, p, part) != part) return false;
        p += part;
        n -= part;
    }
    return true;
}

// Whether the file still starts with the header the editor read: another
// program may have changed it since, and its edit is not to be overwritten.
bool same_header(xmedia_io_t *io, const asf_tag_editor_t *ed) {
    int64_t size = ed->layout->header_size;
    MemPtr<uint8_t> now(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(size))));
    if (now == nullptr || xmedia_io_seek(io, 0, SEEK_SET) != 0) return false;
    for (int64_t done = 0; done < size;) {
        int part = size - done < (1 << 30) ? static_cast<int>(size - done) : (1 << 30);
        if (xmedia_io_read(io, now.get() + done, part) != part) return false;
        done += part;
    }
    return std::memcmp(now.get(), ed->header, static_cast<size_t>(size)) == 0;
}

int write_in_place(asf_tag_editor_t *ed, const ByteBuf &header, const EditHooks *hooks) {
    if (!step_ok(hooks, EditStep::kOpenFile)) return ASF_TAGS_IO_FAILED;
    int fd = ::open(ed->path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return ASF_TAGS_CANNOT_OPEN;
    xmedia_io_t *io = asf_fd_io_open(fd, 0);
    int result = ASF_TAGS_OK;
    if (io == nullptr) {
        result = ASF_TAGS_NO_MEMORY;
    } else if (!same_header(io, ed)) {
        result = ASF_TAGS_MALFORMED;
    } else if (xmedia_io_seek(io, 0, SEEK_SET) != 0 ||
               !write_all(io, header.data(), static_cast<int64_t>(header.size()), hooks, EditStep::kWriteInPlace)) {
        result = ASF_TAGS_IO_FAILED;
    }
    asf_fd_io_close(io);
    if (result == ASF_TAGS_OK && (!step_ok(hooks, EditStep::kSyncInPlace) || ::fsync(fd) != 0))
        result = ASF_TAGS_IO_FAILED;
    ::close(fd);
    return result;
}

// The directory part of a path ("." for none) and the name in it.
bool split_path(const char *path, ByteBuf &dir, ByteBuf &base) {
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        dir.append(".", 1);
        base.append(path, std::strlen(path));
    } else {
        dir.append(path, slash == path ? 1 : static_cast<size_t>(slash - path));
        base.append(slash + 1, std::strlen(slash + 1));
    }
    dir.append("", 1);
    base.append("", 1);
    return dir.ok() && base.ok();
}

class TempFile {
public:
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_ && name_.size() != 0) ::unlink(reinterpret_cast<const char *>(name_.data()));
    }
    // .NAME.asfkit-XXXXXX in dir, with the original's permission bits.
    int create(const char *dir, const char *base, const struct stat &original, const EditHooks *hooks) {
        name_.append(dir, std::strlen(dir));
        name_.append("/.", 2);
        name_.append(base, std::strlen(base));
        static const char kSuffix[] = ".asfkit-XXXXXX";
        name_.append(kSuffix, sizeof kSuffix);
        if (!name_.ok()) return ASF_TAGS_NO_MEMORY;
        if (!step_ok(hooks, EditStep::kOpenTemp)) {
            name_.clear();
            return ASF_TAGS_IO_FAILED;
        }
        fd_ = ::mkstemp(reinterpret_cast<char *>(name_.data()));
        if (fd_ < 0) {
            name_.clear();
            return ASF_TAGS_IO_FAILED;
        }
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
        if (::fchmod(fd_, original.st_mode & 07777) != 0) return ASF_TAGS_IO_FAILED;
        // Keeps the owner where we may (root editing a user's file); others
        // cannot give files away, and the file is then theirs, as any copy.
        if (::fchown(fd_, original.st_uid, original.st_gid) != 0) errno = 0;
        return ASF_TAGS_OK;
    }
    int fd() const { return fd_; }
    const char *name() const { return reinterpret_cast<const char *>(name_.data()); }
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void keep() { kept_ = true; }

private:
    ByteBuf name_;
    int fd_ = -1;
    bool kept_ = false;
};

int copy_data(xmedia_io_t *src, xmedia_io_t *dst, int64_t from, int64_t length, asf_tag_progress_fn progress,
              void *user, const EditHooks *hooks) {
    MemPtr<uint8_t> block(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(kCopyBlock))));
    if (block == nullptr) return ASF_TAGS_NO_MEMORY;
    if (xmedia_io_seek(src, from, SEEK_SET) != from) return ASF_TAGS_IO_FAILED;
    int64_t total = length - from;
    for (int64_t done = 0; done < total;) {
        int part = static_cast<int>(total - done < kCopyBlock ? total - done : kCopyBlock);
        if (xmedia_io_read(src, block.get(), part) != part) return ASF_TAGS_IO_FAILED;
        if (!write_all(dst, block.get(), part, hooks, EditStep::kWriteTemp)) return ASF_TAGS_IO_FAILED;
        done += part;
        if (progress != nullptr) progress(user, done, total);
    }
    return ASF_TAGS_OK;
}

int write_moved(asf_tag_editor_t *ed, ByteBuf &header, int64_t file_size_at, asf_tag_progress_fn progress,
                void *user, const EditHooks *hooks) {
    // A symbolic link stays one: the file it names is replaced.
    char real[PATH_MAX];
    const char *target = ::realpath(ed->path, real) != nullptr ? real : ed->path;
    ByteBuf dir, base;
    if (!split_path(target, dir, base)) return ASF_TAGS_NO_MEMORY;
    if (!step_ok(hooks, EditStep::kOpenFile)) return ASF_TAGS_IO_FAILED;
    // Opened for writing though only read: a file the caller may not write
    // is not replaced behind its back by way of the directory.
    int src_fd = ::open(target, O_RDWR | O_CLOEXEC);
    if (src_fd < 0) return ASF_TAGS_CANNOT_OPEN;
    struct stat original;
    int result = ASF_TAGS_OK;
    xmedia_io_t *src = nullptr;
    xmedia_io_t *dst = nullptr;
    TempFile temp;
    int64_t length = -1;
    if (::fstat(src_fd, &original) != 0) result = ASF_TAGS_IO_FAILED;
    if (result == ASF_TAGS_OK) {
        src = asf_fd_io_open(src_fd, 0);
        if (src == nullptr) result = ASF_TAGS_NO_MEMORY;
    }
    if (result == ASF_TAGS_OK) {
        length = xmedia_io_seek(src, 0, SEEK_END);
        if (length < ed->layout->header_size) result = ASF_TAGS_IO_FAILED;
        else if (!same_header(src, ed)) result = ASF_TAGS_MALFORMED;
    }
    if (result == ASF_TAGS_OK) {
        // The File Properties' File Size follows the file when it held its length.
        int64_t new_length = length - ed->layout->header_size + static_cast<int64_t>(header.size());
        if (file_size_at >= 0 && static_cast<int64_t>(load_le(header.data() + file_size_at, 8)) == length)
            header.patch_le(static_cast<size_t>(file_size_at), static_cast<uint64_t>(new_length), 8);
        result = temp.create(reinterpret_cast<const char *>(dir.data()), reinterpret_cast<const char *>(base.data()),
                             original, hooks);
    }
    if (result == ASF_TAGS_OK) {
        dst = asf_fd_io_open(temp.fd(), 0);
        if (dst == nullptr) result = ASF_TAGS_NO_MEMORY;
    }
    if (result == ASF_TAGS_OK &&
        !write_all(dst, header.data(), static_cast<int64_t>(header.size()), hooks, EditStep::kWriteTemp))
        result = ASF_TAGS_IO_FAILED;
    if (result == ASF_TAGS_OK)
        result = copy_data(src, dst, ed->layout->header_size, length, progress, user, hooks);
    asf_fd_io_close(dst);
    asf_fd_io_close(src);
    ::close(src_fd);
    if (result == ASF_TAGS_OK && (!step_ok(hooks, EditStep::kSyncTemp) || ::fsync(temp.fd()) != 0))
        result = ASF_TAGS_IO_FAILED;
    if (result == ASF_TAGS_OK && (!step_ok(hooks, EditStep::kCloseTemp) || !temp.close()))
        result = ASF_TAGS_IO_FAILED;
    if (result == ASF_TAGS_OK && (!step_ok(hooks, EditStep::kRename) || ::rename(temp.name(), target) != 0))
        result = ASF_TAGS_IO_FAILED;
    if (result != ASF_TAGS_OK) return result;
    temp.keep();
    // The rename itself made durable; a failure here leaves the new file in
    // place all the same, so it is not reported.
    int dir_fd = ::open(reinterpret_cast<const char *>(dir.data()), O_RDONLY | O_CLOEXEC);
    if (dir_fd >= 0) {
        if (::fsync(dir_fd) != 0) errno = 0;
        ::close(dir_fd);
    }
    return ASF_TAGS_OK;
}

}  // namespace

int commit_tag_edits(asf_tag_editor_t *ed, asf_tag_progress_fn progress, void *user, const EditHooks *hooks) {
    if (ed == nullptr) return ASF_TAGS_INVALID;
    if (ed->layout == nullptr) return ASF_TAGS_MALFORMED;
    if (!ed->dirty) return ASF_TAGS_OK;
    ByteBuf header;
    int64_t old_size = ed->layout->header_size;
    HeaderBuilder bare(*ed, header, -1);
    if (!bare.build()) return ASF_TAGS_INVALID;
    if (!header.ok()) return ASF_TAGS_NO_MEMORY;
    int64_t bare_size = static_cast<int64_t>(header.size());
    int result;
    if (bare_size == old_size || old_size - bare_size >= kObjectHeaderSize) {
        if (bare_size != old_size) {
            HeaderBuilder padded(*ed, header, old_size - bare_size - kObjectHeaderSize);
            if (!padded.build()) return ASF_TAGS_INVALID;
            if (!header.ok()) return ASF_TAGS_NO_MEMORY;
        }
        if (static_cast<int64_t>(header.size()) != old_size) return ASF_TAGS_INVALID;  // cannot happen
        result = write_in_place(ed, header, hooks);
    } else {
        HeaderBuilder padded(*ed, header, kFreshPadding - kObjectHeaderSize);
        if (!padded.build()) return ASF_TAGS_INVALID;
        if (!header.ok()) return ASF_TAGS_NO_MEMORY;
        result = write_moved(ed, header, padded.file_size_field(), progress, user, hooks);
    }
    if (result != ASF_TAGS_OK) return result;
    // The editor now holds the file as written. Should reading it back
    // fail, the edits are written all the same: the editor is then empty.
    load(ed, nullptr);
    return ASF_TAGS_OK;
}

}  // namespace asfkit

extern "C" {

asf_tag_editor_t *asf_tag_editor_open(const char *path, int *result) {
    int dummy;
    int &r = result != nullptr ? *result : dummy;
    if (path == nullptr) {
        r = ASF_TAGS_INVALID;
        return nullptr;
    }
    asf_tag_editor_t *ed = asfkit::make<asf_tag_editor_t>();
    if (ed == nullptr) {
        r = ASF_TAGS_NO_MEMORY;
        return nullptr;
    }
    ed->path = asfkit::copy_text(path);
    r = ed->path == nullptr ? ASF_TAGS_NO_MEMORY : asfkit::load(ed, nullptr);
    if (r != ASF_TAGS_OK) {
        asf_tag_editor_close(ed);
        return nullptr;
    }
    return ed;
}

void asf_tag_editor_close(asf_tag_editor_t *ed) {
    if (ed == nullptr) return;
    asfkit::unload(ed);
    asfkit::mem_free(ed->path);
    ed->~asf_tag_editor();
    asfkit::mem_free(ed);
}

int asf_tag_editor_count(asf_tag_editor_t *ed) {
    if (ed == nullptr || ed->layout == nullptr) return -1;
    return static_cast<int>(ed->attrs.size());
}

const asf_tag_t *asf_tag_editor_at(asf_tag_editor_t *ed, int i) {
    if (ed == nullptr || ed->layout == nullptr || i < 0 || static_cast<size_t>(i) >= ed->attrs.size()) return nullptr;
    if (ed->view == nullptr) {
        ed->view = asfkit::make<asfkit::TagSet>();
        if (ed->view == nullptr) return nullptr;
        if (!asfkit::build_tag_set(ed->attrs, *ed->languages, *ed->view)) {
            asfkit::drop_view(ed);
            return nullptr;
        }
    }
    return &ed->view->tags[static_cast<size_t>(i)];
}

int asf_tag_editor_add(asf_tag_editor_t *ed, const asf_tag_t *tag) {
    if (ed == nullptr || ed->layout == nullptr) return ASF_TAGS_INVALID;
    asfkit::RawAttr a;
    uint64_t number = 0;
    int r = asfkit::make_attr(ed, tag, a, &number);
    if (r != ASF_TAGS_OK) return r;
    return asfkit::add_placed(ed, a, number);
}

int asf_tag_editor_set(asf_tag_editor_t *ed, const asf_tag_t *tag) {
    if (ed == nullptr || ed->layout == nullptr) return ASF_TAGS_INVALID;
    asfkit::RawAttr a;
    uint64_t number = 0;
    int r = asfkit::make_attr(ed, tag, a, &number);
    if (r != ASF_TAGS_OK) return r;
    size_t first = SIZE_MAX;
    for (size_t i = 0; i < ed->attrs.size();) {
        if (!asfkit::same_key(ed->attrs[i], a.name, a.stream, a.language)) {
            ++i;
            continue;
        }
        if (first == SIZE_MAX && asfkit::object_holds(ed->attrs[i].object, a)) {
            first = i++;
            continue;
        }
        asfkit::erase_attr(ed, i);
    }
    if (first == SIZE_MAX) return asfkit::add_placed(ed, a, number);
    return asfkit::take_place(ed, ed->attrs[first], a, number);
}

int asf_tag_editor_replace_at(asf_tag_editor_t *ed, int i, const asf_tag_t *tag) {
    if (ed == nullptr || ed->layout == nullptr || i < 0 || static_cast<size_t>(i) >= ed->attrs.size())
        return ASF_TAGS_INVALID;
    asfkit::RawAttr a;
    uint64_t number = 0;
    int r = asfkit::make_attr(ed, tag, a, &number);
    if (r != ASF_TAGS_OK) return r;
    asfkit::RawAttr &old = ed->attrs[static_cast<size_t>(i)];
    if (!asfkit::object_holds(old.object, a)) {
        asfkit::release_attr(a);
        return ASF_TAGS_INVALID;
    }
    return asfkit::take_place(ed, old, a, number);
}

int asf_tag_editor_remove(asf_tag_editor_t *ed, const char *name, int stream, int *removed) {
    if (removed != nullptr) *removed = 0;
    if (ed == nullptr || ed->layout == nullptr || name == nullptr) return ASF_TAGS_INVALID;
    for (size_t i = 0; i < ed->attrs.size();) {
        const asfkit::RawAttr &a = ed->attrs[i];
        if (std::strcmp(a.name, name) == 0 && (stream < 0 || a.stream == stream)) {
            asfkit::erase_attr(ed, i);
            if (removed != nullptr) ++*removed;
        } else {
            ++i;
        }
    }
    return ASF_TAGS_OK;
}

int asf_tag_editor_add_picture(asf_tag_editor_t *ed, const asf_picture_t *picture) {
    if (ed == nullptr || picture == nullptr || picture->mime == nullptr ||
        (picture->data == nullptr && picture->size != 0) || picture->picture_type < 0 || picture->picture_type > 255)
        return ASF_TAGS_INVALID;
    asfkit::ByteBuf value;
    value.le(static_cast<uint64_t>(picture->picture_type), 1);
    value.le(picture->size, 4);
    if (!asfkit::utf8_to_utf16(picture->mime, value, true) ||
        !asfkit::utf8_to_utf16(picture->description != nullptr ? picture->description : "", value, true))
        return ASF_TAGS_INVALID;
    value.append(picture->data, picture->size);
    if (!value.ok()) return ASF_TAGS_NO_MEMORY;
    if (value.size() > UINT32_MAX) return ASF_TAGS_INVALID;
    asf_tag_t tag = {"WM/Picture", ASF_TAG_BYTES, nullptr, 0, value.data(), static_cast<uint32_t>(value.size()),
                     0, nullptr, 0, 0};
    return asf_tag_editor_add(ed, &tag);
}

int asf_tag_editor_commit(asf_tag_editor_t *ed, asf_tag_progress_fn progress, void *user) {
    return asfkit::commit_tag_edits(ed, progress, user, nullptr);
}

}  // extern "C"
