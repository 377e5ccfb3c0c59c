#include "codec_names.h"

#include <cstdio>

namespace cli {

namespace {

struct WaveName {
    uint32_t tag;
    const char *name;
};

// The format tags that ASF files carry in practice, with their usual names.
constexpr WaveName kWaveNames[] = {
    {0x0001, "PCM"},
    {0x0002, "MS ADPCM"},
    {0x0003, "IEEE float"},
    {0x0006, "A-law"},
    {0x0007, "mu-law"},
    {0x000A, "WMA Voice"},
    {0x0011, "IMA ADPCM"},
    {0x0031, "GSM 6.10"},
    {0x0050, "MPEG audio"},
    {0x0055, "MP3"},
    {0x0061, "Duck DK4 ADPCM"},
    {0x0062, "Duck DK3 ADPCM"},
    {0x00FF, "AAC"},
    {0x0160, "WMA v1"},
    {0x0161, "WMA v2"},
    {0x0162, "WMA Pro"},
    {0x0163, "WMA Lossless"},
    {0x2000, "AC-3"},
    {0x2001, "DTS"},
    {0x566F, "Vorbis"},
    {0xFFFE, "WAVE extensible"},
};

constexpr int kAudio = 1;
constexpr int kVideo = 2;

// The four characters of a FourCC, first one in the low byte; "" when any
// of them is not printable ASCII (a numeric compression value such as 0).
std::string fourcc_text(uint32_t tag) {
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

std::string codec_name(int type, uint32_t tag) {
    if (type == kAudio) {
        for (const WaveName &row : kWaveNames) {
            if (row.tag == tag) return row.name;
        }
        return std::string();
    }
    if (type == kVideo) return fourcc_text(tag);
    return std::string();
}

std::string codec_tag_text(int type, uint32_t tag) {
    char buf[16];
    std::snprintf(buf, sizeof buf, type == kAudio ? "0x%04x" : "0x%08x", static_cast<unsigned>(tag));
    return buf;
}

}  // namespace cli
