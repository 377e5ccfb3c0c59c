// Java hands strings to native code in modified UTF-8. It differs from the
// UTF-8 of file names where a character lies beyond U+FFFF: it is written as
// two 3-byte surrogate halves instead of one 4-byte sequence. (U+0000, the
// pair C0 80, cannot be part of a file name and stays as it is.)
#ifndef ASFKIT_JNI_MODIFIED_UTF8_H
#define ASFKIT_JNI_MODIFIED_UTF8_H

#include <cstddef>

namespace asfkit {

// Writes the standard UTF-8 form of the NUL-terminated `in` to `out`, which
// needs room for strlen(in) + 1 bytes: the result is never longer.
void modified_utf8_to_utf8(const char *in, char *out);

}  // namespace asfkit

#endif
