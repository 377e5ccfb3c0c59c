/*
 * Turns UTF-8 text into the NUL-terminated UTF-16LE form and checks it against the largest length
 * the field can hold.
 */
#include "content_description.h"

#include <asfkit/asf.h>

namespace cli {

bool encode_string(const std::string &utf8, std::string &out) {
    out.clear();
    if (utf8.empty()) return true;
    out.resize(2 * utf8.size() + 2);
    size_t bytes = 0;
    if (asf_utf8_to_utf16le(utf8.data(), utf8.size(), &out[0], &bytes) != 0) return false;
    out.resize(bytes);
    out.append(2, '\0');
    // 32766 ASCII letters make 65534 bytes with the NUL and pass; 32767 make 65536 and fail.
    return out.size() <= kMaxStringBytes;
}

}  // namespace cli
