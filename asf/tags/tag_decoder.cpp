// Decoding of the tag objects. Layouts (little-endian, after the 24-byte
// object header):
//   Content Description: five 16-bit lengths (title, author, copyright,
//     description, rating), then the five UTF-16LE strings.
//   Extended Content Description: count (16), then per attribute: name
//     length (16), name, type (16), value length (16), value.
//   Metadata: count (16), then per attribute: reserved (16), stream (16),
//     name length (16), type (16), value length (32), name, value.
//   Metadata Library: as Metadata, the first field being the Language List
//     index.
//   Language List: count (16), then per entry: length (8), UTF-16LE text.
// A BOOL takes 4 bytes in the Extended Content Description, 2 elsewhere.
#include "asf/tags/tag_decoder.h"

#include <cstdio>
#include <cstring>

#include "asf/guids.h"
#include "asf/unicode.h"
#include "xmedia/alloc.h"

namespace asfkit {

namespace {

bool valid_size(int type, uint32_t size, int object) {
    switch (type) {
    case ASF_TAG_UNICODE: return size % 2 == 0;
    case ASF_TAG_BYTES: return true;
    case ASF_TAG_BOOL: return size == (object == ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION ? 4u : 2u);
    case ASF_TAG_DWORD: return size == 4;
    case ASF_TAG_QWORD: return size == 8;
    case ASF_TAG_WORD: return size == 2;
    case ASF_TAG_GUID: return size == 16;
    default: return false;
    }
}

// Reads n bytes (already known to lie inside the view) into buf, which
// holds them alone afterwards.
DecodeStatus read_into(ObjectReader &view, uint32_t n, ByteBuf &buf) {
    buf.clear();
    buf.zeros(n);
    if (!buf.ok()) return DecodeStatus::kNoMemory;
    uint32_t done = 0;
    while (done < n) {
        uint32_t part = n - done < (1u << 30) ? n - done : (1u << 30);
        if (!view.read(buf.data() + done, static_cast<int>(part))) return DecodeStatus::kIoFailed;
        done += part;
    }
    return DecodeStatus::kOk;
}

// Name bytes (even length, inside the view) as a UTF-8 block.
DecodeStatus read_name(ObjectReader &view, uint32_t n, char **out) {
    ByteBuf raw;
    DecodeStatus st = read_into(view, n, raw);
    if (st != DecodeStatus::kOk) return st;
    *out = utf16_to_utf8(raw.data(), n);
    return *out == nullptr ? DecodeStatus::kNoMemory : DecodeStatus::kOk;
}

// Bytes of UTF-16LE before the first NUL character.
uint32_t bytes_before_nul(const uint8_t *p, uint32_t bytes) {
    uint32_t i = 0;
    while (i + 1 < bytes && (p[i] != 0 || p[i + 1] != 0)) i += 2;
    return i;
}

bool is_picture_name(const uint8_t *name, uint32_t size) {
    static const char kName[] = "WM/Picture";
    if (size != 2 * (sizeof kName - 1)) return false;
    for (uint32_t i = 0; i < sizeof kName - 1; ++i)
        if (name[2 * i] != static_cast<uint8_t>(kName[i]) || name[2 * i + 1] != 0) return false;
    return true;
}

class ObjectDecoder {
public:
    ObjectDecoder(ObjectReader &view, int object, AttrSink &sink, uint32_t value_limit)
        : view_(view), object_(object), sink_(sink), limit_(value_limit), first_(sink.mark()) {}

    DecodeStatus run();

private:
    DecodeStatus content_description();
    DecodeStatus records();
    // Reads one attribute whose header fields are known; the name and value
    // lengths are checked against the object first.
    DecodeStatus attribute(int64_t record_start, uint32_t name_len, int type, uint32_t value_len, int stream,
                           int language);
    // The value at the view's position: read when it is short enough, its
    // picture structure checked; the view ends behind it.
    DecodeStatus value(AttrFields &f);
    DecodeStatus picture_head(AttrFields &f, PictureLayout &pic);

    ObjectReader &view_;
    int object_;
    AttrSink &sink_;
    uint32_t limit_;
    size_t first_;
    ByteBuf name_;
    ByteBuf value_;
};

// A long picture is decoded from its first 512 bytes (its type, MIME type
// and description, as pictures carry them), else its first 64 KiB, else
// wholly when its strings run beyond them: opening a file reads its cover's
// few leading bytes, not the image. Its image length is checked against
// the whole value.
DecodeStatus ObjectDecoder::picture_head(AttrFields &f, PictureLayout &pic) {
    const uint32_t kHeads[] = {512, 1u << 16, UINT32_MAX};
    uint32_t head = 0;
    bool found = false;
    for (uint32_t h : kHeads) {
        if (head == f.value_size) break;
        head = f.value_size < h ? f.value_size : h;
        view_.seek_to(f.value_at);
        DecodeStatus st = read_into(view_, head, value_);
        if (st != DecodeStatus::kOk) return st;
        found = picture_strings(value_.data(), head, pic);
        if (found) break;
    }
    if (!found || pic.image_size > f.value_size - pic.image_at) return DecodeStatus::kMalformed;
    f.picture = &pic;
    f.picture_head = value_.data();
    if (head == f.value_size) f.value = value_.data();
    view_.seek_to(f.value_at + f.value_size);
    return DecodeStatus::kOk;
}

DecodeStatus ObjectDecoder::value(AttrFields &f) {
    f.value = nullptr;
    f.picture = nullptr;
    f.picture_head = nullptr;
    f.value_at = view_.pos();
    if (f.type == ASF_TAG_BYTES && is_picture_name(f.name, f.name_size)) {
        PictureLayout pic;
        DecodeStatus st = picture_head(f, pic);
        if (st != DecodeStatus::kOk) return st;
        if (f.value_size > limit_) f.value = nullptr;
        if (f.value == nullptr && f.value_size <= limit_) {
            view_.seek_to(f.value_at);
            st = read_into(view_, f.value_size, value_);
            if (st != DecodeStatus::kOk) return st;
            f.value = f.picture_head = value_.data();
        }
        f.record_size = view_.pos() - f.record_start;
        return sink_.take(f);
    }
    if (f.value_size <= limit_) {
        DecodeStatus st = read_into(view_, f.value_size, value_);
        if (st != DecodeStatus::kOk) return st;
        f.value = value_.data();
    } else if (!view_.skip(f.value_size)) {
        return DecodeStatus::kMalformed;
    }
    f.record_size = view_.pos() - f.record_start;
    return sink_.take(f);
}

DecodeStatus ObjectDecoder::attribute(int64_t record_start, uint32_t name_len, int type, uint32_t value_len,
                                      int stream, int language) {
    if (view_.overrun() || name_len % 2 != 0 || !valid_size(type, value_len, object_)) return DecodeStatus::kMalformed;
    // Name and value must lie inside the object before either is read.
    int64_t need = static_cast<int64_t>(name_len) + value_len;
    if (object_ == ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION) need = name_len;  // its value length follows the name
    if (need > view_.remaining()) return DecodeStatus::kMalformed;
    DecodeStatus st = read_into(view_, name_len, name_);
    if (st != DecodeStatus::kOk) return st;
    AttrFields f = {};
    f.name = name_.data();
    f.name_size = bytes_before_nul(name_.data(), name_len);
    f.type = type;
    f.value_size = value_len;
    f.stream = stream;
    f.language = language;
    f.object = object_;
    f.record_start = record_start;
    if (object_ == ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION) {
        f.type = view_.le16();
        f.value_size = static_cast<uint32_t>(view_.le16());
        if (view_.overrun() || !valid_size(f.type, f.value_size, object_) || f.value_size > view_.remaining())
            return DecodeStatus::kMalformed;
    }
    return value(f);
}

DecodeStatus ObjectDecoder::content_description() {
    static const char *const kNames[5] = {"Title", "Author", "Copyright", "Description", "Rating"};
    int lengths[5];
    for (int &len : lengths) len = view_.le16();
    if (view_.overrun()) return DecodeStatus::kMalformed;
    int64_t total = 0;
    for (int len : lengths) total += len;
    if (total > view_.remaining()) return DecodeStatus::kMalformed;
    for (int i = 0; i < 5; ++i) {
        if (lengths[i] % 2 != 0) return DecodeStatus::kMalformed;
        int64_t at = view_.pos();
        DecodeStatus st = read_into(view_, static_cast<uint32_t>(lengths[i]), value_);
        if (st != DecodeStatus::kOk) return st;
        // Only strings with text count: a length of 0, or one holding just
        // the terminator, is an absent string.
        if (lengths[i] < 2 || (value_.data()[0] == 0 && value_.data()[1] == 0)) continue;
        name_.clear();
        for (const char *c = kNames[i]; *c != 0; ++c) name_.le(static_cast<uint8_t>(*c), 2);
        if (!name_.ok()) return DecodeStatus::kNoMemory;
        AttrFields f = {};
        f.name = name_.data();
        f.name_size = static_cast<uint32_t>(name_.size());
        f.type = ASF_TAG_UNICODE;
        f.value = value_.data();
        f.value_size = static_cast<uint32_t>(lengths[i]);
        f.value_at = at;
        f.object = object_;
        f.record_start = at;
        f.record_size = view_.pos() - at;
        st = sink_.take(f);
        if (st != DecodeStatus::kOk) return st;
    }
    return DecodeStatus::kOk;
}

DecodeStatus ObjectDecoder::records() {
    int count = view_.le16();
    if (view_.overrun()) return DecodeStatus::kMalformed;
    for (int i = 0; i < count; ++i) {
        int64_t start = view_.pos();
        DecodeStatus st;
        if (object_ == ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION) {
            int name_len = view_.le16();
            st = attribute(start, static_cast<uint32_t>(name_len), ASF_TAG_BYTES, 0, 0, 0);
        } else {
            int language = view_.le16();
            int stream = view_.le16();
            int name_len = view_.le16();
            int type = view_.le16();
            uint32_t value_len = view_.le32();
            if (object_ == ASF_TAG_IN_METADATA) language = 0;  // a reserved field there
            st = attribute(start, static_cast<uint32_t>(name_len), type, value_len, stream, language);
        }
        if (st != DecodeStatus::kOk) return st;
    }
    return DecodeStatus::kOk;
}

DecodeStatus ObjectDecoder::run() {
    DecodeStatus st = object_ == ASF_TAG_IN_CONTENT_DESCRIPTION ? content_description() : records();
    // A failed object gives nothing: its attributes read so far go.
    if (st != DecodeStatus::kOk) sink_.take_back(first_);
    return st;
}

// The editor's records: every name and value copied into blocks of their own.
class RawAttrSink final : public AttrSink {
public:
    explicit RawAttrSink(PodVec<RawAttr> &out) : out_(out) {}
    DecodeStatus take(const AttrFields &f) override {
        // The editor holds every attribute it rewrites: beyond the cap it
        // gives up rather than drop any.
        if (out_.size() >= ASF_TAG_MAX_COUNT) return DecodeStatus::kNoMemory;
        RawAttr a = {nullptr, f.type, nullptr, f.value_size, f.stream, f.language, f.object, f.record_start,
                     f.record_size, -1};
        a.name = utf16_to_utf8(f.name, f.name_size);
        if (a.name == nullptr) return DecodeStatus::kNoMemory;
        if (f.value_size != 0) {
            a.data = static_cast<uint8_t *>(mem_alloc(f.value_size));
            if (a.data == nullptr) {
                release_attr(a);
                return DecodeStatus::kNoMemory;
            }
            std::memcpy(a.data, f.value, f.value_size);
        }
        if (!out_.push(a)) {
            release_attr(a);
            return DecodeStatus::kNoMemory;
        }
        return DecodeStatus::kOk;
    }
    size_t mark() const override { return out_.size(); }
    void take_back(size_t mark) override {
        for (size_t i = mark; i < out_.size(); ++i) release_attr(out_[i]);
        out_.truncate(mark);
    }

private:
    PodVec<RawAttr> &out_;
};

}  // namespace

int tag_object_of_row(int row) {
    switch (row) {
    case ASF_Content_Description_Object: return ASF_TAG_IN_CONTENT_DESCRIPTION;
    case ASF_Extended_Content_Description_Object: return ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION;
    case ASF_Metadata_Object: return ASF_TAG_IN_METADATA;
    case ASF_Metadata_Library_Object: return ASF_TAG_IN_METADATA_LIBRARY;
    default: return -1;
    }
}

void release_attr(RawAttr &a) {
    mem_free(a.name);
    mem_free(a.data);
    a.name = nullptr;
    a.data = nullptr;
}

void release_attrs(PodVec<RawAttr> &attrs) {
    for (RawAttr &a : attrs) release_attr(a);
    attrs.truncate(0);
}

LanguageList::~LanguageList() {
    for (char *n : names) mem_free(n);
}

DecodeStatus decode_language_list(xmedia_io_t *io, const ObjectSpan &span, LanguageList &out) {
    if (xmedia_io_seek(io, span.start + kObjectHeaderSize, SEEK_SET) < 0) return DecodeStatus::kIoFailed;
    Cursor cursor{io, span.start + kObjectHeaderSize};
    ObjectReader view(cursor, span.start, span.size);
    int count = view.le16();
    for (int i = 0; i < count && !view.overrun(); ++i) {
        int len = view.u8();
        if (view.overrun() || len % 2 != 0 || len > view.remaining()) return DecodeStatus::kMalformed;
        char *name = nullptr;
        DecodeStatus st = read_name(view, static_cast<uint32_t>(len), &name);
        if (st != DecodeStatus::kOk) return st;
        if (!out.names.push(name)) {
            mem_free(name);
            return DecodeStatus::kNoMemory;
        }
    }
    return view.overrun() ? DecodeStatus::kMalformed : DecodeStatus::kOk;
}

DecodeStatus decode_tag_object(xmedia_io_t *io, const ObjectSpan &span, AttrSink &sink, uint32_t value_limit,
                               int64_t *records_end) {
    int object = tag_object_of_row(span.row);
    if (object < 0) return DecodeStatus::kOk;
    if (xmedia_io_seek(io, span.start + kObjectHeaderSize, SEEK_SET) < 0) return DecodeStatus::kIoFailed;
    Cursor cursor{io, span.start + kObjectHeaderSize};
    ObjectReader view(cursor, span.start, span.size);
    DecodeStatus st = ObjectDecoder(view, object, sink, value_limit).run();
    if (records_end != nullptr) *records_end = view.pos();
    return st;
}

DecodeStatus decode_tag_object(xmedia_io_t *io, const ObjectSpan &span, PodVec<RawAttr> &out, int64_t *records_end) {
    RawAttrSink sink(out);
    return decode_tag_object(io, span, sink, UINT32_MAX, records_end);
}

bool picture_strings(const uint8_t *v, uint32_t size, PictureLayout &out) {
    if (v == nullptr || size < 5) return false;
    out.type = v[0];
    out.image_size = static_cast<uint32_t>(load_le(v + 1, 4));
    uint32_t pos = 5;
    uint32_t *fields[2][2] = {{&out.mime_at, &out.mime_size}, {&out.desc_at, &out.desc_size}};
    for (auto &f : fields) {
        uint32_t at = pos;
        while (pos + 1 < size && (v[pos] != 0 || v[pos + 1] != 0)) pos += 2;
        if (pos + 1 >= size) return false;  // no terminator inside the bytes
        *f[0] = at;
        *f[1] = pos - at;
        pos += 2;
    }
    out.image_at = pos;
    return true;
}

bool parse_picture(const uint8_t *v, uint32_t size, PictureLayout &out) {
    return picture_strings(v, size, out) && out.image_size <= size - out.image_at;
}

}  // namespace asfkit
