#include "jni/modified_utf8.h"

#include <cstdint>

#include "asf/unicode.h"

namespace {

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// A surrogate half encoded as ED A0..BF xx; the bytes that follow are read
// only while the earlier ones matched, so the terminator is never passed.
bool surrogate_at(const uint8_t *p, uint8_t low, uint8_t high) {
    return p[0] == 0xED && p[1] >= low && p[1] <= high && continuation(p[2]);
}

uint32_t surrogate_value(const uint8_t *p) {
    return 0xD000u | (static_cast<uint32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3Fu);
}

// Joins a high half at p[0..2] and a low half at p[3..5] into 4 bytes.
char *put_pair(const uint8_t *p, char *out) {
    uint32_t cp = 0x10000u + ((surrogate_value(p) - 0xD800u) << 10) + (surrogate_value(p + 3) - 0xDC00u);
    return out + asfkit::put_utf8(cp, out);
}

}  // namespace

namespace asfkit {

void modified_utf8_to_utf8(const char *in, char *out) {
    const auto *p = reinterpret_cast<const uint8_t *>(in);
    while (*p != 0) {
        if (surrogate_at(p, 0xA0, 0xAF) && surrogate_at(p + 3, 0xB0, 0xBF)) {
            out = put_pair(p, out);
            p += 6;
            continue;
        }
        *out++ = static_cast<char>(*p++);
    }
    *out = '\0';
}

}  // namespace asfkit
