// A Content Description string as the tool checks it before an edit: its
// length field is 16 bits.
#ifndef ASFKIT_CLI_CONTENT_DESCRIPTION_H
#define ASFKIT_CLI_CONTENT_DESCRIPTION_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// A string's largest byte length: its 16-bit length field.
constexpr size_t kMaxStringBytes = 0xFFFF;

// UTF-8 text as a stored string: UTF-16LE with a NUL character at the end,
// as writers store them; "" stays empty (the field is then absent). False
// when text is not valid UTF-8 or too long for its length field.
bool encode_string(const std::string &utf8, std::string &out);

}  // namespace cli

#endif
