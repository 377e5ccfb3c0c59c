#include "codec_names.h"

#include <cstdio>

namespace cli {

namespace {

constexpr int kAudio = 1;
constexpr int kVideo = 2;

// The four characters of a FourCC, first one in the low byte; "" when any
// of them is not printable ASCII (a numeric compression value such as 0).
std::string fourcc_chars(uint32_t tag) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        char c = static_cast<char>((tag >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) return std::string();
        text.push_back(c);
    }
    return text;
}

}  // namespace

const char *stream_type_name(int type) {
    if (type == kAudio) return "audio";
    if (type == kVideo) return "video";
    return "other";
}

std::string fourcc_text(int type, uint32_t tag) { return type == kVideo ? fourcc_chars(tag) : std::string(); }

std::string codec_tag_text(int type, uint32_t tag) {
    char buf[16];
    std::snprintf(buf, sizeof buf, type == kAudio ? "0x%04x" : "0x%08x", static_cast<unsigned>(tag));
    return buf;
}

}  // namespace cli
