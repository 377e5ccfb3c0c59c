// The body of a Content Description Object: five 16-bit byte lengths
// (title, author, copyright, description, rating), then the five UTF-16LE
// strings back to back. The tool rebuilds it to change some strings and
// keep the others byte for byte.
#ifndef ASFKIT_CLI_CONTENT_DESCRIPTION_H
#define ASFKIT_CLI_CONTENT_DESCRIPTION_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

struct ContentDescription {
    // Raw UTF-16LE bytes as stored: title, author, copyright, description.
    std::string strings[4];
    std::string rating;
    std::string trailing;  // bytes behind the rating, kept as they are
};

// False when the lengths claim more bytes than the body holds.
bool parse_content_description(const uint8_t *body, size_t size, ContentDescription &out);
// The body for a description whose strings fit their 16-bit lengths.
std::string build_content_description(const ContentDescription &cd);

// A string's largest byte length: its 16-bit length field.
constexpr size_t kMaxStringBytes = 0xFFFF;

// UTF-8 text as a stored string: UTF-16LE with a NUL character at the end,
// as writers store them; "" stays empty (the field is then absent). False
// when text is not valid UTF-8 or too long for its length field.
bool encode_string(const std::string &utf8, std::string &out);

}  // namespace cli

#endif
