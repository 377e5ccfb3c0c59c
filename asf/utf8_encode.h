// The UTF-8 form of one code point, shared by the UTF-16LE converter and the
// Java entry's file name repair.
#ifndef ASFKIT_ASF_UTF8_ENCODE_H
#define ASFKIT_ASF_UTF8_ENCODE_H

#include <cstddef>
#include <cstdint>

namespace asfkit {

// Writes cp (at most U+10FFFF) to out as 1 to 4 bytes; returns how many.
size_t put_utf8(uint32_t cp, char *out);

}  // namespace asfkit

#endif
