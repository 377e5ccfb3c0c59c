/*
 * Encodes text for a stored string field, clearing the output first and checking its size last.
 */
#include "content_description.h"

#include "utf8.h"

namespace cli {

bool encode_string(const std::string &utf8, std::string &out) {
    out.clear();
    if (utf8.empty()) return true;
    if (!utf8_to_utf16le(utf8, out)) return false;
    out.append(2, '\0');
    // 32766 UTF-16 units and the NUL make 65534 bytes and pass; 32767 make 65536 and fail.
    return out.size() <= kMaxStringBytes;
}

}  // namespace cli
