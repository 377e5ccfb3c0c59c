// UTF-8 on the tool's side: decoding for the JSON writer (which must never
// emit invalid UTF-8, even for a file name that is not) and encoding of new
// metadata strings as UTF-16LE for the Content Description Object. The other
// direction, UTF-16LE to UTF-8, is the library's asf_utf16le_to_utf8.
#ifndef ASFKIT_CLI_UTF8_H
#define ASFKIT_CLI_UTF8_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

constexpr uint32_t kInvalidUtf8 = 0xFFFFFFFFu;

// Decodes the code point starting at s[i]; returns the bytes it takes (at
// least 1). A malformed, overlong or surrogate sequence gives kInvalidUtf8
// and a length of 1.
size_t utf8_next(const std::string &s, size_t i, uint32_t &cp);

// Appends the UTF-16LE form of UTF-8 text to out (surrogate pairs above
// U+FFFF). False, with out unspecified, when text is not valid UTF-8.
bool utf8_to_utf16le(const std::string &text, std::string &out);

}  // namespace cli

#endif
