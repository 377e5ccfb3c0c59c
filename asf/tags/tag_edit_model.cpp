// The tag editor's model (asf/tags/tag_edit_model.h): loading a file's
// header and tag objects, the placement of new values and the Language List.
#include "asf/tags/tag_edit_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asf/edit/edit_files.h"
#include "asf/edit/file_lock.h"
#include "asf/guids.h"
#include "asf/tags/tag_editor.h"
#include "asf/unicode.h"
#include "xmedia/buffered_io.h"

namespace asfkit {

const char *const kDescriptionNames[5] = {"Title", "Author", "Copyright", "Description", "Rating"};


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

namespace {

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
        st = decode_tag_object(io, layout.objects[i], ed->attrs, &end);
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

}  // namespace

int load(asf_tag_editor_t *ed) {
    unload(ed);
    // A descriptor's file through a description of our own, so that its
    // lock is ours alone and the caller's locks stay.
    int fd = ed->fd >= 0 ? own_description(ed->fd) : open_regular(ed->path, O_RDONLY);
    bool borrowed = fd < 0 && ed->fd >= 0;
    if (borrowed) fd = ed->fd;
    if (fd < 0) return ASF_TAGS_CANNOT_OPEN;
    // Read under the editors' lock, shared: never halfway through another
    // editor's in-place write.
    int result = tags_result(lock_for_edit(fd, ed->path != nullptr ? ed->path : "the descriptor", EditCall(), true));
    if (result == ASF_TAGS_OK) {
        xmedia_io_t *io = buffered_open(fd, false, 0, kReadAhead);  // under the editors' lock: no readers' lock
        result = io == nullptr ? ASF_TAGS_NO_MEMORY : load_from(ed, io);
        asf_fd_io_close(io);
    }
    if (!borrowed) ::close(fd);
    else unlock_edit(fd);
    if (result != ASF_TAGS_OK) unload(ed);
    return result;
}


namespace {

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
    // A new entry goes behind empty ones standing for index 0, which readers
    // take for "no language", and for every index the file's attributes
    // already name beyond the list (mutagen writes such without a list), so
    // that none of them comes to name the new language.
    int used = 0;
    for (const RawAttr &a : ed->attrs)
        if (a.language > used) used = a.language;
    while (names.size() <= static_cast<size_t>(used)) {
        char *none = copy_text("");
        if (none == nullptr || !names.push(none)) {
            mem_free(none);
            *result = ASF_TAGS_NO_MEMORY;
            return -1;
        }
    }
    if (names.size() >= kMax16) {
        *result = ASF_TAGS_INVALID;
        return -1;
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

}  // namespace

bool same_key(const RawAttr &a, const char *name, int stream, int language) {
    return a.stream == stream && a.language == language && std::strcmp(a.name, name) == 0;
}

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

namespace {

// A value of the name for the same stream outside the Metadata Library.
bool has_value_of_name(const asf_tag_editor_t *ed, const RawAttr &a) {
    for (const RawAttr &o : ed->attrs)
        if (o.object != ASF_TAG_IN_METADATA_LIBRARY && o.stream == a.stream && std::strcmp(o.name, a.name) == 0)
            return true;
    return false;
}


// Whether the object of this kind that takes new values (the first in the
// header) has room for one more: its count is 16 bits.
bool has_room(const asf_tag_editor_t *ed, int object) {
    int first = -1;
    const PodVec<ObjectSpan> &objects = ed->layout->objects;
    for (size_t i = 0; i < objects.size() && first < 0; ++i)
        if (tag_object_of_row(objects[i].row) == object) first = static_cast<int>(i);
    size_t count = 0;
    for (const RawAttr &o : ed->attrs)
        if (o.object == object && (o.source == first || o.source < 0)) ++count;
    return count < kMax16;
}


// Where a new value goes: the Content Description for its five names, the
// Extended Content Description for whole-file values, the Metadata Object
// for per-stream ones, the Metadata Library for what those cannot hold (a
// value over 65,535 bytes, a GUID, a language, a second value of a name, a
// value beyond the 65,535 an object can count).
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
        if (object_holds(object, a) && has_room(ed, object)) return object;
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

}  // namespace

int make_attr(asf_tag_editor_t *ed, const asf_tag_t *tag, RawAttr &a, uint64_t *number) {
    int r = fill_attr(ed, tag, a, number);
    if (r != ASF_TAGS_OK) release_attr(a);
    return r;
}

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

}  // namespace asfkit
