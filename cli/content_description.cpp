#include "content_description.h"

#include "utf8.h"

namespace cli {

namespace {

constexpr size_t kLengthFields = 5;
constexpr size_t kFixedPart = kLengthFields * 2;

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put_le16(std::string &out, size_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

}  // namespace

bool parse_content_description(const uint8_t *body, size_t size, ContentDescription &out) {
    if (size < kFixedPart) return false;
    size_t offset = kFixedPart;
    for (size_t i = 0; i < kLengthFields; ++i) {
        size_t len = le16(body + 2 * i);
        if (len > size - offset) return false;
        std::string bytes(reinterpret_cast<const char *>(body + offset), len);
        if (i < 4) {
            out.strings[i] = bytes;
        } else {
            out.rating = bytes;
        }
        offset += len;
    }
    out.trailing.assign(reinterpret_cast<const char *>(body + offset), size - offset);
    return true;
}

std::string build_content_description(const ContentDescription &cd) {
    std::string body;
    for (const std::string &s : cd.strings) put_le16(body, s.size());
    put_le16(body, cd.rating.size());
    for (const std::string &s : cd.strings) body += s;
    body += cd.rating;
    body += cd.trailing;
    return body;
}

bool encode_string(const std::string &utf8, std::string &out) {
    out.clear();
    if (utf8.empty()) return true;
    if (!utf8_to_utf16le(utf8, out)) return false;
    out.append(2, '\0');
    return out.size() <= kMaxStringBytes;
}

}  // namespace cli
