// The editor's attributes as public records (asf/tags/tag_set.h).
#include "asf/tags/tag_set.h"

#include <cstring>

#include "asf/unicode.h"
#include "xmedia/alloc.h"

namespace asfkit {

// Frees only the strings made here. Names, value bytes and language texts in the records are
// borrowed from the attributes and the Language List.
TagSet::~TagSet() {
    for (char *s : strings) mem_free(s);
}

namespace {

// Takes ownership of s on both paths: a string that cannot be recorded is freed at once, so
// callers just return false.
bool keep(TagSet &set, char *s) {
    if (s != nullptr && set.strings.push(s)) return true;
    mem_free(s);
    return false;
}

}  // namespace

const char *language_text(const LanguageList &languages, int index) {
    if (index <= 0 || static_cast<size_t>(index) >= languages.names.size()) return nullptr;
    const char *text = languages.names[static_cast<size_t>(index)];
    return text[0] != '\0' ? text : nullptr;
}

bool build_tag_set(const PodVec<RawAttr> &attrs, const LanguageList &languages, TagSet &set) {
    for (size_t i = 0; i < attrs.size(); ++i) {
        const RawAttr &a = attrs[i];
        asf_tag_t t = {a.name, a.type, nullptr, 0, a.data, a.size, a.stream, nullptr, a.language, a.object};
        if (a.type == ASF_TAG_UNICODE) {
            char *text = utf16_to_utf8(a.data, a.size);
            if (!keep(set, text)) return false;
            t.text = text;
        } else if (a.type != ASF_TAG_BYTES && a.type != ASF_TAG_GUID && a.size <= 8) {
            // A longer value of a numeric type keeps number 0 and is reached through data only.
            t.number = load_le(a.data, static_cast<int>(a.size));
        }
        t.language = language_text(languages, a.language);
        if (!set.tags.push(t)) return false;
        PictureLayout pic;
        // The attribute is already in set.tags, so a picture that does not parse still stays as a
        // plain tag.
        if (a.type != ASF_TAG_BYTES || std::strcmp(a.name, "WM/Picture") != 0 || !parse_picture(a.data, a.size, pic))
            continue;
        char *mime = utf16_to_utf8(a.data + pic.mime_at, pic.mime_size);
        if (!keep(set, mime)) return false;
        char *desc = utf16_to_utf8(a.data + pic.desc_at, pic.desc_size);
        if (!keep(set, desc)) return false;
        // The image is not copied but points into the attribute's block. Each attribute pushes
        // exactly one tag, so i is also the tag's index in set.tags.
        asf_picture_t p = {pic.type, mime, desc, a.data + pic.image_at, pic.image_size, static_cast<int>(i)};
        if (!set.pictures.push(p)) return false;
    }
    return true;
}

}  // namespace asfkit
