// The tag accessors of a context. The header walk does not decode tags, so
// that asf_parseheader_only costs what it did; the first accessor call walks
// the header again, over the tag objects only, and keeps the result.
#include <asfkit/asf_tags.h>

#include <cstring>
#include <new>

#include "asf/context_state.h"
#include "asf/tags/tag_set.h"
#include "asf/tags/tag_state.h"
#include "xmedia/alloc.h"

namespace asfkit {

struct ContextTags {
    LanguageList languages;
    PodVec<RawAttr> attrs;
    TagSet set;
    ~ContextTags() { release_attrs(attrs); }
};

TagSet::~TagSet() {
    for (char *s : strings) mem_free(s);
}

namespace {

bool keep(TagSet &set, char *s) {
    if (s != nullptr && set.strings.push(s)) return true;
    mem_free(s);
    return false;
}

}  // namespace

bool build_tag_set(const PodVec<RawAttr> &attrs, const LanguageList &languages, TagSet &set) {
    for (size_t i = 0; i < attrs.size(); ++i) {
        const RawAttr &a = attrs[i];
        asf_tag_t t = {a.name, a.type, nullptr, 0, a.data, a.size, a.stream, nullptr, a.language, a.object};
        if (a.type == ASF_TAG_UNICODE) {
            char *text = utf16_to_utf8(a.data, a.size);
            if (!keep(set, text)) return false;
            t.text = text;
        } else if (a.type != ASF_TAG_BYTES && a.type != ASF_TAG_GUID && a.size <= 8) {
            t.number = load_le(a.data, static_cast<int>(a.size));
        }
        if (a.language > 0 && static_cast<size_t>(a.language) < languages.names.size() &&
            languages.names[static_cast<size_t>(a.language)][0] != '\0')
            t.language = languages.names[static_cast<size_t>(a.language)];
        if (!set.tags.push(t)) return false;
        PictureLayout pic;
        if (a.type != ASF_TAG_BYTES || std::strcmp(a.name, "WM/Picture") != 0 || !parse_picture(a.data, a.size, pic))
            continue;
        char *mime = utf16_to_utf8(a.data + pic.mime_at, pic.mime_size);
        if (!keep(set, mime)) return false;
        char *desc = utf16_to_utf8(a.data + pic.desc_at, pic.desc_size);
        if (!keep(set, desc)) return false;
        asf_picture_t p = {pic.type, mime, desc, a.data + pic.image_at, pic.image_size, static_cast<int>(i)};
        if (!set.pictures.push(p)) return false;
    }
    return true;
}

DecodeStatus read_all_tags(xmedia_io_t *io, const HeaderLayout &layout, LanguageList &languages,
                           PodVec<RawAttr> &attrs) {
    // Metadata Library entries name Language List entries that may stand
    // after them: the list is read first.
    for (const ObjectSpan &span : layout.objects) {
        if (span.row != ASF_Language_List_Object) continue;
        DecodeStatus st = decode_language_list(io, span, languages);
        if (st == DecodeStatus::kMalformed) {
            for (char *n : languages.names) mem_free(n);
            languages.names.truncate(0);
        } else if (st != DecodeStatus::kOk) {
            return st;
        }
        break;
    }
    for (const ObjectSpan &span : layout.objects) {
        DecodeStatus st = decode_tag_object(io, span, languages.names.size(), attrs);
        if (st == DecodeStatus::kNoMemory || st == DecodeStatus::kIoFailed) return st;
    }
    return DecodeStatus::kOk;
}

void release_tag_state(TagState &state) {
    if (state.loaded == nullptr) return;
    state.loaded->~ContextTags();
    mem_free(state.loaded);
    state.loaded = nullptr;
}

namespace {

ContextTags *load(asf_context_t *ctx) {
    if (ctx == nullptr) return nullptr;
    TagState &state = context_state(ctx)->tags;
    if (state.loaded != nullptr) return state.loaded;
    xmedia_io_t *io = ctx->io;
    if (io == nullptr || !xmedia_io_seekable(io)) return nullptr;
    int64_t saved = xmedia_io_seek(io, 0, SEEK_CUR);
    if (saved < 0) return nullptr;
    void *block = mem_alloc(sizeof(ContextTags));
    if (block == nullptr) return nullptr;
    auto *tags = new (block) ContextTags();
    bool ok;
    {
        HeaderLayout layout;
        ok = walk_header_layout(io, layout) == DecodeStatus::kOk &&
             read_all_tags(io, layout, tags->languages, tags->attrs) == DecodeStatus::kOk &&
             build_tag_set(tags->attrs, tags->languages, tags->set);
    }
    xmedia_io_seek(io, saved, SEEK_SET);
    if (!ok) {
        tags->~ContextTags();
        mem_free(tags);
        return nullptr;
    }
    state.loaded = tags;
    return tags;
}

}  // namespace

const char *language_list_entry(asf_context_t *ctx, int index) {
    ContextTags *tags = load(ctx);
    if (tags == nullptr || index < 0 || static_cast<size_t>(index) >= tags->languages.names.size()) return nullptr;
    return tags->languages.names[static_cast<size_t>(index)];
}

}  // namespace asfkit

extern "C" {

int asf_tag_count(asf_context_t *ctx) {
    asfkit::ContextTags *tags = asfkit::load(ctx);
    return tags != nullptr ? static_cast<int>(tags->set.tags.size()) : -1;
}

const asf_tag_t *asf_tag_at(asf_context_t *ctx, int i) {
    asfkit::ContextTags *tags = asfkit::load(ctx);
    if (tags == nullptr || i < 0 || static_cast<size_t>(i) >= tags->set.tags.size()) return nullptr;
    return &tags->set.tags[static_cast<size_t>(i)];
}

int asf_tag_find(asf_context_t *ctx, const char *name, int from) {
    asfkit::ContextTags *tags = asfkit::load(ctx);
    if (tags == nullptr || name == nullptr) return -1;
    for (size_t i = from > 0 ? static_cast<size_t>(from) : 0; i < tags->set.tags.size(); ++i)
        if (std::strcmp(tags->set.tags[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

int asf_picture_count(asf_context_t *ctx) {
    asfkit::ContextTags *tags = asfkit::load(ctx);
    return tags != nullptr ? static_cast<int>(tags->set.pictures.size()) : -1;
}

const asf_picture_t *asf_picture_at(asf_context_t *ctx, int i) {
    asfkit::ContextTags *tags = asfkit::load(ctx);
    if (tags == nullptr || i < 0 || static_cast<size_t>(i) >= tags->set.pictures.size()) return nullptr;
    return &tags->set.pictures[static_cast<size_t>(i)];
}

}  // extern "C"
