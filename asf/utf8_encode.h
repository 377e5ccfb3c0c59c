// The UTF-8 form of one code point, shared by the UTF-16LE converter and the
// Java entry's file name repair; UTF-16LE text converted into a caller's
// buffer, for the header's lists that keep their strings in one block.
#ifndef ASFKIT_ASF_UTF8_ENCODE_H
#define ASFKIT_ASF_UTF8_ENCODE_H

#include <cstddef>
#include <cstdint>

namespace asfkit {

// Writes cp (at most U+10FFFF) to out as 1 to 4 bytes; returns how many.
size_t put_utf8(uint32_t cp, char *out);

// Units of `units` UTF-16LE units before the first NUL unit (the
// terminator the header's strings carry, which the text does not include).
size_t utf16le_text_units(const uint8_t *in, size_t units);
// Writes the UTF-8 form of `units` UTF-16LE units to out, at most 3 bytes a
// unit, and a NUL behind it; returns the length without the NUL. Surrogate
// pairs are joined, an unpaired surrogate becomes U+FFFD.
size_t utf16le_to_utf8_into(const uint8_t *in, size_t units, char *out);

}  // namespace asfkit

#endif
