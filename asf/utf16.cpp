// UTF-16LE to UTF-8, for the metadata strings of the Content Description
// Object and the strings of the header's lists. Surrogate pairs are joined;
// an unpaired surrogate becomes U+FFFD; an odd trailing byte is ignored.
// asf_utf16le_to_utf8's result is a malloc block.
#include <asfkit/asf.h>

#include <cstddef>
#include <cstdint>

#include "asf/utf8_encode.h"
#include "xmedia/alloc.h"

namespace asfkit {

size_t put_utf8(uint32_t cp, char *out) {
    auto *o = reinterpret_cast<unsigned char *>(out);
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace asfkit

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

uint32_t unit_at(const uint8_t *in, size_t i) {
    return static_cast<uint32_t>(in[2 * i]) | (static_cast<uint32_t>(in[2 * i + 1]) << 8);
}

}  // namespace

namespace asfkit {

size_t utf16le_text_units(const uint8_t *in, size_t units) {
    for (size_t i = 0; i < units; ++i)
        if (unit_at(in, i) == 0) return i;
    return units;
}

size_t utf16le_to_utf8_into(const uint8_t *in, size_t units, char *out) {
    size_t n = 0;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = unit_at(in, i);
        uint32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            uint32_t lo = i + 1 < units ? unit_at(in, i + 1) : 0;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            cp = kReplacement;
        }
        n += put_utf8(cp, out + n);
    }
    out[n] = '\0';
    return n;
}

}  // namespace asfkit

extern "C" {

char *asf_utf16le_to_utf8(const void *utf16le, int count) {
    size_t units = count > 0 && utf16le != nullptr ? static_cast<size_t>(count) / 2 : 0;
    // Each UTF-16 unit gives at most 3 bytes (a pair of units at most 4).
    auto *out = static_cast<char *>(asfkit::mem_alloc(units * 3 + 1));
    if (out == nullptr) return nullptr;
    asfkit::utf16le_to_utf8_into(static_cast<const uint8_t *>(utf16le), units, out);
    return out;
}

}  // extern "C"
