/*
 * Turns tag attributes, looked up by index in an asf_context_t, into text for people and into JSON
 * values. Both per-attribute forms first ask whether the attribute is a picture and describe that
 * picture, and only then switch on the attribute's type. The text forms work from peeked tags and
 * give long byte values as a size, while the JSON form fetches the tag with its data and writes it
 * out whole. No state is kept here between calls.
 */
#include "tag_values.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

std::string plain_value(const asf_tag_t *t) {
    switch (t->type) {
    case ASF_TAG_UNICODE: return t->text;
    case ASF_TAG_BOOL: return t->number != 0 ? "true" : "false";
    case ASF_TAG_DWORD:
    case ASF_TAG_QWORD:
    case ASF_TAG_WORD: return std::to_string(t->number);
    case ASF_TAG_GUID: return guid_text(t->data);
    // Byte arrays and unknown types give only their size, so tag_value_text handles them itself
    // before it comes here.
    default: return std::to_string(t->size) + " bytes";
    }
}

}  // namespace

std::string well_known_value(asf_context_t *ctx, const asf_tag_meaning_t &meaning) {
    if (meaning.meaning == ASF_MEANING_COVER) {
        int n = asf_picture_count(ctx);
        int shown = asf_picture_cover(ctx);
        // Both results are tested before the peek, since a negative cover index names no picture.
        if (n <= 0 || shown < 0) return "";
        const asf_picture_t *p = asf_picture_peek(ctx, shown);
        return std::to_string(n) + (n == 1 ? " picture" : " pictures") + ", shown: " + p->mime + ", " +
               std::to_string(p->size) + " bytes";
    }
    int i = asf_tag_find_meaning(ctx, meaning.meaning);
    if (i < 0) return "";
    uint64_t shown = 0;
    // The shown number wins over the stored one: for a count kept from 0, a stored 4 comes out as
    // "5".
    if (asf_tag_meaning_shown_number(ctx, meaning.meaning, i, &shown)) return std::to_string(shown);
    return plain_value(asf_tag_peek(ctx, i));
}

const char *tag_type_name(int type) {
    static const char *const kNames[] = {"unicode", "bytes", "bool", "dword", "qword", "word", "guid"};
    // The table is indexed by the ASF_TAG_* value, so its order must follow those constants. A
    // type outside 0 to 6 is named "bytes", in line with the default branches that treat unknown
    // types as raw data.
    return type >= 0 && type < 7 ? kNames[type] : "bytes";
}

const char *tag_object_name(int object) {
    switch (object) {
    case ASF_TAG_IN_CONTENT_DESCRIPTION: return "content_description";
    case ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION: return "extended_content_description";
    case ASF_TAG_IN_METADATA: return "metadata";
    default: return "metadata_library";
    }
}

std::string guid_text(const uint8_t *b) {
    // The text takes 38 characters and a terminating null, so 40 bytes are enough.
    char out[40];
    // Reads exactly 16 bytes. The first three fields are byte-swapped and the rest keep their
    // order: leading bytes 30 26 B2 75 print as 75B22630.
    std::snprintf(out, sizeof out, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2],
                  b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string base64(const uint8_t *data, size_t size) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        // Bytes missing from the last group stay zero in v and their characters become '='. A lone
        // FF gives v = FF0000, indexes 63 and 48, hence "/w==".
        uint32_t v = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < size) v |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (i + 2 < size) v |= data[i + 2];
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += i + 1 < size ? kAlphabet[v >> 6 & 63] : '=';
        out += i + 2 < size ? kAlphabet[v & 63] : '=';
    }
    return out;
}

const char *picture_type_name(int type) {
    switch (type) {
    case 0: return "other";
    case 1: return "file icon";
    case 2: return "other file icon";
    case 3: return "front cover";
    case 4: return "back cover";
    case 5: return "leaflet page";
    case 6: return "media";
    case 7: return "lead artist";
    case 8: return "artist";
    default: return "picture";
    }
}

namespace {

const asf_picture_t *picture_of(asf_context_t *ctx, int index) {
    int n = asf_picture_count(ctx);
    for (int i = 0; i < n; ++i) {
        const asf_picture_t *p = asf_picture_peek(ctx, i);
        // A picture records the index of the attribute it came from, which is matched here;
        // nullptr means the attribute is no picture.
        if (p->tag == index) return p;
    }
    return nullptr;
}

}  // namespace

std::string tag_value_text(asf_context_t *ctx, int index) {
    const asf_tag_t *t = asf_tag_peek(ctx, index);
    if (const asf_picture_t *p = picture_of(ctx, index)) {
        std::string text = std::string(p->mime) + ", " + picture_type_name(p->picture_type) + " (" +
                           std::to_string(p->picture_type) + "), " + std::to_string(p->size) + " bytes";
        if (p->description[0] != '\0') text += ", \"" + std::string(p->description) + "\"";
        return text;
    }
    if (t->type == ASF_TAG_BYTES || (t->type > ASF_TAG_GUID)) {
        // Up to 32 bytes are spelled out, at most 64 hex digits, which keeps the value on one
        // line.
        if (t->size > 32) return std::to_string(t->size) + " bytes";
        std::string hex;
        char two[4];
        for (uint32_t i = 0; i < t->size; ++i) {
            std::snprintf(two, sizeof two, "%02x", t->data[i]);
            hex += two;
        }
        return hex.empty() ? "(empty)" : hex;
    }
    return plain_value(t);
}

void tag_value_json(Json &json, asf_context_t *ctx, int index) {
    if (const asf_picture_t *p = picture_of(ctx, index)) {
        json.begin_object();
        json.field("mime", p->mime);
        json.field("picture_type", p->picture_type);
        json.field("description", p->description);
        json.field("size", p->size);
        json.end_object();
        return;
    }
    // The bytes of a long value are read only here, for its base64 form.
    const asf_tag_t *t = asf_tag_at(ctx, index);
    // A tag that can't be fetched still writes a null, so the caller's JSON gets a value in this
    // place.
    if (t == nullptr) {
        json.null();
        return;
    }
    switch (t->type) {
    case ASF_TAG_UNICODE: json.value(t->text); break;
    case ASF_TAG_BOOL: json.value(t->number != 0); break;
    case ASF_TAG_DWORD:
    case ASF_TAG_WORD: json.value(static_cast<int64_t>(t->number)); break;
    // A qword can exceed INT64_MAX and would turn negative through the signed cast that is enough
    // for dword and word.
    case ASF_TAG_QWORD: json.value_unsigned(t->number); break;
    case ASF_TAG_GUID: json.value(guid_text(t->data)); break;
    default: json.value(base64(t->data, t->size)); break;
    }
}

}  // namespace cli
