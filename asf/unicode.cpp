// UTF-8 and UTF-16LE both ways. From the file: surrogate pairs are joined,
// an unpaired surrogate becomes U+FFFD, an odd trailing byte is ignored
// (asf_utf16le_to_utf8's result is a malloc block). To the file: only
// well-formed UTF-8 is written, unless the caller asks for U+FFFD in place
// of a malformed sequence (the Java entry's messages and names).
#include <asfkit/asf.h>

#include <cstddef>
#include <cstdint>

#include "asf/unicode.h"
#include "xmedia/alloc.h"

namespace asfkit {

// The lead byte gives the length, the first payload bits and the smallest value that length may
// carry. *cp starts as malformed, so each early return of 1 needs no further step to report it.
size_t utf8_next(const char *text, size_t n, uint32_t *cp) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    unsigned char lead = s[0];
    *cp = kNotUtf8;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    size_t len;
    uint32_t value;
    uint32_t min;
    if ((lead & 0xE0) == 0xC0) {
        len = 2, value = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, value = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, value = lead & 0x07, min = 0x10000;
    } else {
        return 1;  // a continuation byte or 0xF8..0xFF
    }
    // Checked before the loop, so no continuation byte is read past the n bytes given.
    if (n < len) return 1;
    for (size_t k = 1; k < len; ++k) {
        if ((s[k] & 0xC0) != 0x80) return 1;
        // Six payload bits per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (s[k] & 0x3F);
    }
    // min rejects overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80 gives 0xD800, a
    // surrogate.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
    *cp = value;
    return len;
}

size_t utf8_to_utf16le(const char *s, size_t n, uint8_t *out, bool strict) {
    size_t w = 0;
    auto unit = [&](uint32_t u) {
        out[w++] = static_cast<uint8_t>(u & 0xFF);
        out[w++] = static_cast<uint8_t>(u >> 8);
    };
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        // A malformed sequence advances one byte, so without strict E2 82 at the end of the text
        // becomes two U+FFFD.
        i += utf8_next(s + i, n - i, &cp);
        if (cp == kNotUtf8) {
            // Units of the text before the bad sequence are already in out; the caller must
            // discard them.
            if (strict) return kNotUtf8Text;
            cp = 0xFFFD;
        }
        // Two bytes out for every byte in, except a 4-byte sequence: 4 for 4.
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give D83D and the low ten, 0x200,
            // give DE00.
            cp -= 0x10000;
            unit(0xD800 | (cp >> 10));
            unit(0xDC00 | (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return w;
}

// Surrogates are not rejected here and would come out as three bytes, so callers replace them
// first, as utf16le_to_utf8_into does.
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

// i counts units, not bytes. Reading byte by byte keeps the result independent of alignment and
// host byte order.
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
            // A high surrogate in the last unit is paired with 0, which is no low surrogate, so
            // nothing is read past the end.
            uint32_t lo = i + 1 < units ? unit_at(in, i + 1) : 0;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i consumes
                // the low half.
                cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            } else {
                // Only this unit is replaced. The next gets its own pass, so D800 0041 becomes
                // U+FFFD and then A.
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

char *utf16_to_utf8(const uint8_t *p, size_t bytes) {
    size_t units = utf16le_text_units(p, bytes / 2);
    // Without units the result is an empty string in its own block, so null still means only
    // exhausted memory.
    return asf_utf16le_to_utf8(units != 0 ? p : nullptr, static_cast<int>(units * 2));
}

}  // namespace asfkit

extern "C" {

// count is in bytes; a null pointer or a count below 2 gives an empty string. It does not stop at
// a NUL unit, which is why utf16_to_utf8 cuts the text first.
char *asf_utf16le_to_utf8(const void *utf16le, int count) {
    size_t units = count > 0 && utf16le != nullptr ? static_cast<size_t>(count) / 2 : 0;
    // Each UTF-16 unit gives at most 3 bytes (a pair of units at most 4).
    auto *out = static_cast<char *>(asfkit::mem_alloc(units * 3 + 1));
    if (out == nullptr) return nullptr;
    asfkit::utf16le_to_utf8_into(static_cast<const uint8_t *>(utf16le), units, out);
    return out;
}

size_t asf_utf8_next(const char *s, size_t n, uint32_t *cp) {
    // utf8_next reads s[0] unconditionally, so empty input is answered here, with length 0 rather
    // than the 1 of a malformed byte.
    if (s == nullptr || n == 0) {
        if (cp != nullptr) *cp = ASF_NOT_UTF8;
        return 0;
    }
    uint32_t v;
    size_t len = asfkit::utf8_next(s, n, &v);
    if (cp != nullptr) *cp = v;
    return len;
}

int asf_utf8_to_utf16le(const char *utf8, size_t len, void *out, size_t *out_bytes) {
    // Cleared first, so every failure leaves 0 there. Empty text succeeds even with null pointers;
    // otherwise out needs room for 2 * len bytes.
    if (out_bytes != nullptr) *out_bytes = 0;
    if (len == 0) return 0;
    if (utf8 == nullptr || out == nullptr) return -1;
    size_t w = asfkit::utf8_to_utf16le(utf8, len, static_cast<uint8_t *>(out), true);
    if (w == asfkit::kNotUtf8Text) return -1;
    if (out_bytes != nullptr) *out_bytes = w;
    return 0;
}

}  // extern "C"
