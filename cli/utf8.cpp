/*
 * Decodes UTF-8 one code point at a time and builds the UTF-16LE conversion on top of that. The
 * converter stops at the first invalid sequence.
 */
#include "utf8.h"

namespace cli {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Low byte first, whatever the byte order of the host.
void put_unit(uint32_t unit, std::string &out) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

size_t utf8_next(const std::string &s, size_t i, uint32_t &cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    cp = kInvalidUtf8;
    if (lead < 0x80) {
        cp = lead;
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
        // A stray continuation byte or a lead of 0xF8 and above. Length 1 lets a caller resume at
        // the next byte.
        return 1;
    }
    if (s.size() - i < len) return 1;
    for (size_t k = 1; k < len; ++k) {
        if (!continuation(byte(i + k))) return 1;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // min rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
    cp = value;
    return len;
}

bool utf8_to_utf16le(const std::string &text, std::string &out) {
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        i += utf8_next(text, i, cp);
        if (cp == kInvalidUtf8) return false;
        if (cp < 0x10000) {
            put_unit(cp, out);
        } else {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            put_unit(0xD800 | (cp >> 10), out);
            put_unit(0xDC00 | (cp & 0x3FF), out);
        }
    }
    return true;
}

}  // namespace cli
