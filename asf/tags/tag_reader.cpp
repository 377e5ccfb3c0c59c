// The tag accessors of a context. The header walk does not decode tags, so
// that asf_parseheader_only costs what it did; the first accessor call walks
// the header again, over the tag objects only, and keeps the result (or
// that it failed).
//
// What a context keeps stays within a small multiple of the header bytes it
// comes from: one compact record per attribute (24 bytes) with its name and
// a value of up to 64 KiB copied into one store, longer values left in the
// stream, and per picture its type, strings and place. The public records
// (asf_tag_t) are made when first asked for, in chunks, and stay until
// asf_destroy; a value left in the stream is read when asf_tag_at or
// asf_picture_at first needs its bytes.
#include <asfkit/asf_tags.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "asf/context_state.h"
#include "asf/guids.h"
#include "asf/tags/tag_set.h"
#include "asf/tags/tag_state.h"
#include "asf/unicode.h"
#include "xmedia/alloc.h"

namespace asfkit {

namespace {

// Values longer than this stay in the stream until their bytes are asked for.
constexpr uint32_t kKeptValueLimit = 1u << 16;
// Attributes a context keeps (asf_tags.h documents it); those beyond are
// passed over.
constexpr size_t kMaxTags = ASF_TAG_MAX_COUNT;
// Public records are made in chunks of this many.
constexpr size_t kChunk = 256;

struct TagRecord {
    int64_t value_at;  // in the store, or in the stream when in_stream
    uint32_t name_at;  // in the store: UTF-16LE without its NUL
    uint32_t value_size;
    uint16_t name_size;
    uint16_t stream;
    uint16_t language;
    uint8_t type;
    uint8_t object : 4;
    uint8_t in_stream : 1;
};
static_assert(sizeof(TagRecord) == 24, "a compact record");

struct PictureEntry {
    asf_picture_t pub;  // data null until read
    uint32_t image_at;  // in the value
};

}  // namespace

struct ContextTags {
    LanguageList languages;
    PodVec<TagRecord> records;
    ByteBuf store;
    PodVec<PictureEntry> pictures;
    PodVec<asf_tag_t *> chunks;  // kChunk public records each, null until one is asked for
    PodVec<void *> blocks;       // strings and values made for the public records
    ~ContextTags() {
        for (asf_tag_t *c : chunks) mem_free(c);
        for (void *b : blocks) mem_free(b);
    }
    bool keep(void *block) {
        if (block != nullptr && blocks.push(block)) return true;
        mem_free(block);
        return false;
    }
};

namespace {

// The context's attributes, as the decoder passes them.
class StoreSink final : public AttrSink {
public:
    explicit StoreSink(ContextTags &tags) : tags_(tags) {}

    DecodeStatus take(const AttrFields &f) override {
        if (tags_.records.size() >= kMaxTags) return DecodeStatus::kOk;
        // The store is addressed in 32 bits: 4 GiB of names and short values
        // is more than any header holds but a crafted one.
        if (tags_.store.size() + f.name_size + kKeptValueLimit > UINT32_MAX) return DecodeStatus::kNoMemory;
        TagRecord r = {};
        r.name_at = static_cast<uint32_t>(tags_.store.size());
        r.name_size = static_cast<uint16_t>(f.name_size);
        tags_.store.append(f.name, f.name_size);
        r.value_size = f.value_size;
        r.in_stream = f.value == nullptr && f.value_size != 0;
        if (r.in_stream) {
            r.value_at = f.value_at;
        } else {
            r.value_at = static_cast<int64_t>(tags_.store.size());
            tags_.store.append(f.value, f.value_size);
        }
        r.stream = static_cast<uint16_t>(f.stream);
        r.language = static_cast<uint16_t>(f.language);
        r.type = static_cast<uint8_t>(f.type);
        r.object = static_cast<uint8_t>(f.object) & 0xF;
        if (!tags_.store.ok() || !tags_.records.push(r)) return DecodeStatus::kNoMemory;
        if (f.picture != nullptr) return picture(f);
        return DecodeStatus::kOk;
    }
    size_t mark() const override { return tags_.records.size(); }
    void take_back(size_t mark) override {
        if (mark >= tags_.records.size()) return;
        tags_.store.truncate(tags_.records[mark].name_at);
        tags_.records.truncate(mark);
        while (!tags_.pictures.empty() && static_cast<size_t>(tags_.pictures.back().pub.tag) >= mark)
            tags_.pictures.truncate(tags_.pictures.size() - 1);
    }

private:
    DecodeStatus picture(const AttrFields &f) {
        const PictureLayout &pic = *f.picture;
        char *mime = utf16_to_utf8(f.picture_head + pic.mime_at, pic.mime_size);
        if (!tags_.keep(mime)) return DecodeStatus::kNoMemory;
        char *desc = utf16_to_utf8(f.picture_head + pic.desc_at, pic.desc_size);
        if (!tags_.keep(desc)) return DecodeStatus::kNoMemory;
        PictureEntry p = {{pic.type, mime, desc, nullptr, pic.image_size, static_cast<int>(tags_.records.size() - 1)},
                          pic.image_at};
        return tags_.pictures.push(p) ? DecodeStatus::kOk : DecodeStatus::kNoMemory;
    }

    ContextTags &tags_;
};

DecodeStatus read_tags(xmedia_io_t *io, ContextTags &tags) {
    HeaderLayout layout;
    DecodeStatus st = walk_header_layout(io, layout, true);
    if (st != DecodeStatus::kOk) return st;
    // A Metadata Library entry names a Language List entry that may stand
    // after it: the list is read first.
    for (const ObjectSpan &span : layout.objects) {
        if (span.row != ASF_Language_List_Object) continue;
        st = decode_language_list(io, span, tags.languages);
        if (st == DecodeStatus::kMalformed) {
            for (char *n : tags.languages.names) mem_free(n);
            tags.languages.names.truncate(0);
        } else if (st != DecodeStatus::kOk) {
            return st;
        }
        break;
    }
    StoreSink sink(tags);
    for (const ObjectSpan &span : layout.objects) {
        st = decode_tag_object(io, span, sink, kKeptValueLimit);
        if (st == DecodeStatus::kNoMemory || st == DecodeStatus::kIoFailed) return st;
    }
    return DecodeStatus::kOk;
}

ContextTags *load(asf_context_t *ctx) {
    if (ctx == nullptr) return nullptr;
    TagState &state = context_state(ctx)->tags;
    if (state.loaded != nullptr || state.failed) return state.loaded;
    state.failed = true;  // until the read succeeds
    xmedia_io_t *io = ctx->io;
    if (io == nullptr || !xmedia_io_seekable(io)) return nullptr;
    int64_t saved = xmedia_io_seek(io, 0, SEEK_CUR);
    if (saved < 0) return nullptr;
    void *block = mem_alloc(sizeof(ContextTags));
    if (block == nullptr) return nullptr;
    auto *tags = new (block) ContextTags();
    bool ok = read_tags(io, *tags) == DecodeStatus::kOk;
    xmedia_io_seek(io, saved, SEEK_SET);
    if (!ok) {
        tags->~ContextTags();
        mem_free(tags);
        return nullptr;
    }
    state.loaded = tags;
    state.failed = false;
    return tags;
}

// A value left in the stream, read into a block of its own (the stream
// position restored); null when it cannot be read.
uint8_t *read_value(xmedia_io_t *io, const TagRecord &r) {
    int64_t saved = xmedia_io_seek(io, 0, SEEK_CUR);
    if (saved < 0 || xmedia_io_seek(io, r.value_at, SEEK_SET) != r.value_at) return nullptr;
    auto *block = static_cast<uint8_t *>(mem_alloc(r.value_size));
    bool ok = block != nullptr;
    for (uint32_t done = 0; ok && done < r.value_size;) {
        uint32_t part = r.value_size - done < (1u << 30) ? r.value_size - done : (1u << 30);
        ok = xmedia_io_read(io, block + done, static_cast<int>(part)) == static_cast<int>(part);
        done += part;
    }
    xmedia_io_seek(io, saved, SEEK_SET);
    if (!ok) {
        mem_free(block);
        return nullptr;
    }
    return block;
}

// The public record of attribute i, made on first use: text always decoded,
// the bytes of a value left in the stream read only `with_data`. Null when
// memory is exhausted or a read fails (a later call tries again).
const asf_tag_t *record(asf_context_t *ctx, ContextTags &tags, size_t i, bool with_data) {
    if (tags.chunks.empty() && !tags.records.empty()) {
        for (size_t c = 0; c < (tags.records.size() + kChunk - 1) / kChunk; ++c)
            if (!tags.chunks.push(nullptr)) {
                tags.chunks.truncate(0);
                return nullptr;
            }
    }
    asf_tag_t *&chunk = tags.chunks[i / kChunk];
    if (chunk == nullptr) {
        chunk = static_cast<asf_tag_t *>(mem_calloc(kChunk, sizeof(asf_tag_t)));
        if (chunk == nullptr) return nullptr;
    }
    asf_tag_t &t = chunk[i % kChunk];
    const TagRecord &r = tags.records[i];
    if (t.name == nullptr) {
        const uint8_t *store = tags.store.data();
        asf_tag_t made = {nullptr, r.type, nullptr, 0, nullptr, r.value_size, r.stream, nullptr, r.language, r.object};
        made.language = language_text(tags.languages, r.language);
        if (r.value_size != 0 && !r.in_stream) made.data = store + r.value_at;
        if (r.type == ASF_TAG_UNICODE) {
            if (r.in_stream) {
                uint8_t *value = read_value(ctx->io, r);
                if (!tags.keep(value)) return nullptr;
                made.data = value;
            }
            auto *text = utf16_to_utf8(made.data, made.size);
            if (!tags.keep(text)) return nullptr;
            made.text = text;
        } else if (r.type != ASF_TAG_BYTES && r.type != ASF_TAG_GUID && made.data != nullptr && r.value_size <= 8) {
            made.number = load_le(made.data, static_cast<int>(r.value_size));
        }
        char *name = utf16_to_utf8(r.name_size != 0 ? store + r.name_at : nullptr, r.name_size);
        if (!tags.keep(name)) return nullptr;
        made.name = name;
        t = made;
    }
    if (with_data && t.data == nullptr && t.size != 0) {
        uint8_t *value = read_value(ctx->io, r);
        if (!tags.keep(value)) return nullptr;
        t.data = value;
    }
    return &t;
}

// Whether attribute i is named `name`, given as UTF-16LE in `wanted`.
bool named(const ContextTags &tags, size_t i, const ByteBuf &wanted) {
    const TagRecord &r = tags.records[i];
    return r.name_size == wanted.size() &&
           (r.name_size == 0 || std::memcmp(tags.store.data() + r.name_at, wanted.data(), r.name_size) == 0);
}

const asf_tag_t *tag_at(asf_context_t *ctx, int i, bool with_data) {
    ContextTags *tags = load(ctx);
    if (tags == nullptr || i < 0 || static_cast<size_t>(i) >= tags->records.size()) return nullptr;
    return record(ctx, *tags, static_cast<size_t>(i), with_data);
}

const asf_picture_t *picture_at(asf_context_t *ctx, int i, bool with_data) {
    ContextTags *tags = load(ctx);
    if (tags == nullptr || i < 0 || static_cast<size_t>(i) >= tags->pictures.size()) return nullptr;
    PictureEntry &p = tags->pictures[static_cast<size_t>(i)];
    if (with_data && p.pub.data == nullptr && p.pub.size != 0) {
        const asf_tag_t *owner = record(ctx, *tags, static_cast<size_t>(p.pub.tag), true);
        if (owner == nullptr) return nullptr;
        p.pub.data = owner->data + p.image_at;
    }
    return &p.pub;
}

}  // namespace

const char *language_list_entry(asf_context_t *ctx, int index) {
    ContextTags *tags = load(ctx);
    if (tags == nullptr || index < 0 || static_cast<size_t>(index) >= tags->languages.names.size()) return nullptr;
    return tags->languages.names[static_cast<size_t>(index)];
}

void release_tag_state(TagState &state) {
    state.failed = false;
    if (state.loaded == nullptr) return;
    state.loaded->~ContextTags();
    mem_free(state.loaded);
    state.loaded = nullptr;
}

}  // namespace asfkit

extern "C" {

int asf_tag_count(asf_context_t *ctx) {
    asfkit::ContextTags *tags = asfkit::load(ctx);
    return tags != nullptr ? static_cast<int>(tags->records.size()) : -1;
}

const asf_tag_t *asf_tag_at(asf_context_t *ctx, int i) { return asfkit::tag_at(ctx, i, true); }

const asf_tag_t *asf_tag_peek(asf_context_t *ctx, int i) { return asfkit::tag_at(ctx, i, false); }

int asf_tag_find(asf_context_t *ctx, const char *name, int from) {
    asfkit::ContextTags *tags = asfkit::load(ctx);
    if (tags == nullptr || name == nullptr) return -1;
    size_t first = from > 0 ? static_cast<size_t>(from) : 0;
    // Names are compared as stored (UTF-16LE); a name that is not valid
    // UTF-8, or that holds U+FFFD (which stands for what a stored name could
    // not say), is compared with the names as the records give them.
    asfkit::ByteBuf wanted;
    bool exact = asfkit::utf8_to_utf16(name, wanted, false) && wanted.ok() && std::strstr(name, "\xEF\xBF\xBD") == nullptr;
    for (size_t i = first; i < tags->records.size(); ++i) {
        if (exact) {
            if (asfkit::named(*tags, i, wanted)) return static_cast<int>(i);
            continue;
        }
        const asf_tag_t *t = asfkit::record(ctx, *tags, i, false);
        if (t != nullptr && std::strcmp(t->name, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

int asf_picture_count(asf_context_t *ctx) {
    asfkit::ContextTags *tags = asfkit::load(ctx);
    return tags != nullptr ? static_cast<int>(tags->pictures.size()) : -1;
}

const asf_picture_t *asf_picture_at(asf_context_t *ctx, int i) { return asfkit::picture_at(ctx, i, true); }

const asf_picture_t *asf_picture_peek(asf_context_t *ctx, int i) { return asfkit::picture_at(ctx, i, false); }

int64_t asf_picture_read(asf_context_t *ctx, int i, int64_t offset, void *buf, size_t size) {
    asfkit::ContextTags *tags = asfkit::load(ctx);
    if (tags == nullptr || i < 0 || static_cast<size_t>(i) >= tags->pictures.size() || offset < 0 ||
        (buf == nullptr && size != 0))
        return -1;
    const asfkit::PictureEntry &p = tags->pictures[static_cast<size_t>(i)];
    if (offset >= static_cast<int64_t>(p.pub.size)) return 0;
    const uint64_t left = p.pub.size - static_cast<uint64_t>(offset);
    const size_t n = left < size ? static_cast<size_t>(left) : size;
    const asfkit::TagRecord &r = tags->records[static_cast<size_t>(p.pub.tag)];
    const uint8_t *held = p.pub.data != nullptr ? p.pub.data + offset
                          : !r.in_stream ? tags->store.data() + r.value_at + p.image_at + offset
                                         : nullptr;
    if (held != nullptr) {
        std::memcpy(buf, held, n);
        return static_cast<int64_t>(n);
    }
    // Left in the stream: read there, the position restored.
    xmedia_io_t *io = ctx->io;
    const int64_t saved = xmedia_io_seek(io, 0, SEEK_CUR);
    const int64_t at = r.value_at + p.image_at + offset;
    bool ok = saved >= 0 && xmedia_io_seek(io, at, SEEK_SET) == at;
    auto *out = static_cast<uint8_t *>(buf);
    for (size_t done = 0; ok && done < n;) {
        const int part = n - done < (size_t{1} << 30) ? static_cast<int>(n - done) : (1 << 30);
        ok = xmedia_io_read(io, out + done, part) == part;
        done += static_cast<size_t>(part);
    }
    if (saved >= 0) xmedia_io_seek(io, saved, SEEK_SET);
    return ok ? static_cast<int64_t>(n) : -1;
}

}  // extern "C"
