// The library's one UTF-8 / UTF-16 codec: the strict UTF-8 decoder, the
// UTF-8 encoder of one code point, and the conversions both ways between
// UTF-8 and the UTF-16LE the file stores. The tag editor, the header's
// lists, the Java entry (beside its modified-UTF-8 step) and, through
// asf_utf8_next and asf_utf8_to_utf16le, the tool all use it.
#ifndef ASFKIT_ASF_UNICODE_H
#define ASFKIT_ASF_UNICODE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace asfkit {

// The code point utf8_next reports for a malformed sequence.
constexpr uint32_t kNotUtf8 = 0xFFFFFFFFu;
// utf8_to_utf16le's result for text that is not UTF-8 (strict mode).
constexpr size_t kNotUtf8Text = static_cast<size_t>(-1);

// Decodes the sequence at s (n > 0 bytes left) into *cp and returns its
// length. Overlong forms, surrogates, values beyond U+10FFFF, a stray
// continuation byte and a sequence cut by the end are malformed: *cp is then
// kNotUtf8 and the length 1, so a caller that goes on resynchronises at the
// next byte.
size_t utf8_next(const char *s, size_t n, uint32_t *cp);

// Writes cp (at most U+10FFFF) to out as 1 to 4 bytes; returns how many.
size_t put_utf8(uint32_t cp, char *out);

// Writes the UTF-16LE form of n bytes of UTF-8 to out, which has room for
// 2 * n bytes (never more are needed); returns the bytes written. A
// malformed sequence makes it return kNotUtf8Text when `strict`, else it
// becomes U+FFFD.
size_t utf8_to_utf16le(const char *s, size_t n, uint8_t *out, bool strict);

// The NUL-terminated UTF-8 text appended to out as UTF-16LE, with a NUL
// character behind it when `terminate`; false, with out as it was, for text
// that is not UTF-8. Buf is the tag code's growable byte buffer (zeros,
// truncate, data, size, le, ok): a failed growth shows in out.ok().
template <typename Buf>
bool utf8_to_utf16(const char *text, Buf &out, bool terminate) {
    size_t at = out.size();
    size_t n = std::strlen(text);
    out.zeros(2 * n);
    if (!out.ok()) return true;
    size_t written = utf8_to_utf16le(text, n, out.data() + at, true);
    if (written == kNotUtf8Text) {
        out.truncate(at);
        return false;
    }
    out.truncate(at + written);
    if (terminate) out.le(0, 2);
    return true;
}

// Units of `units` UTF-16LE units before the first NUL unit (the
// terminator the header's strings carry, which the text does not include).
size_t utf16le_text_units(const uint8_t *in, size_t units);
// Writes the UTF-8 form of `units` UTF-16LE units to out, at most 3 bytes a
// unit, and a NUL behind it; returns the length without the NUL. Surrogate
// pairs are joined, an unpaired surrogate becomes U+FFFD.
size_t utf16le_to_utf8_into(const uint8_t *in, size_t units, char *out);
// UTF-16LE (up to the first NUL character of the `bytes`) as a
// NUL-terminated UTF-8 mem_alloc block; null when memory is exhausted.
char *utf16_to_utf8(const uint8_t *p, size_t bytes);

}  // namespace asfkit

#endif
