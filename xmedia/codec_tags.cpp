// The tag tables that map WAVE format tags and bitmap FourCCs to codec ids,
// and their lookup. Ids are one numbering for audio (1..33) and video
// (34..62); 0 names no codec. The flag word is data only: nothing reads it.
#include <asfkit/xmedia.h>

#include <cstdint>

namespace {

// A FourCC as a 32-bit little-endian read of its four characters yields it.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

static_assert(fourcc("H264") == 0x34363248u, "FourCC byte order");

// The default locale's toupper: only a..z fold. Done here rather than
// through <cctype> so that a caller's setlocale cannot change the lookup.
constexpr uint32_t fold_byte(uint32_t b) { return (b >= 'a' && b <= 'z') ? b - 0x20u : b; }

constexpr bool tags_equal(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8)
        if (fold_byte((a >> shift) & 0xFFu) != fold_byte((b >> shift) & 0xFFu)) return false;
    return true;
}

}  // namespace

extern "C" {

const xmedia_codec_tag_t xmedia_codec_video_tags[41] = {
    {42, fourcc("H264"), 0}, {35, fourcc("H263"), 0}, {36, fourcc("H263"), 0}, {37, fourcc("I263"), 0},
    {36, fourcc("U263"), 0}, {36, fourcc("viv1"), 0}, {38, fourcc("DIVX"), 1}, {38, fourcc("DX50"), 1},
    {38, fourcc("XVID"), 1}, {38, fourcc("MP4S"), 0}, {38, fourcc("M4S2"), 0}, {38, 4u, 0},
    {38, fourcc("DIV1"), 0}, {38, fourcc("BLZ0"), 0}, {38, fourcc("mp4v"), 0}, {38, fourcc("UMP4"), 0},
    {39, fourcc("DIV3"), 1}, {38, fourcc("FMP4"), 0}, {39, fourcc("MP43"), 0}, {39, fourcc("MPG3"), 0},
    {39, fourcc("DIV5"), 0}, {39, fourcc("DIV6"), 0}, {39, fourcc("DIV4"), 0}, {39, fourcc("AP41"), 0},
    {39, fourcc("COL1"), 0}, {39, fourcc("COL0"), 0}, {40, fourcc("MP42"), 0}, {40, fourcc("DIV2"), 0},
    {41, fourcc("MPG4"), 0}, {43, fourcc("WMV1"), 0}, {44, fourcc("WMV2"), 0}, {45, fourcc("WMV3"), 0},
    {46, fourcc("WMVA"), 0}, {47, fourcc("WVC1"), 0}, {48, fourcc("PRDY"), 0}, {34, fourcc("mpg1"), 0},
    {34, fourcc("mpg2"), 0}, {34, fourcc("PIM1"), 0}, {34, fourcc("VCR2"), 0}, {62, fourcc("VP6F"), 0},
    {0, 0u, 0},
};

const xmedia_codec_tag_t xmedia_codec_wav_tags[18] = {
    {1, 0x0050, 0},  {1, 0x0055, 0},  {2, 0x2000, 0},  {4, 0x0001, 0},  {9, 0x0001, 0},  {10, 0x0006, 0},
    {11, 0x0007, 0}, {18, 0x0002, 0}, {13, 0x0011, 0}, {15, 0x0061, 0}, {14, 0x0062, 0}, {26, 0x0160, 0},
    {27, 0x0161, 0}, {28, 0x0162, 0}, {29, 0x5052, 0}, {33, 0x000A, 0}, {30, 0x566F, 0}, {0, 0, 0},
};

int xmedia_codec_id(const xmedia_codec_tag_t *tags, uint32_t tag) {
    for (const xmedia_codec_tag_t *row = tags; row->tag != 0; ++row)
        if (tags_equal(row->tag, tag)) return row->codec_id;
    return 0;
}

}  // extern "C"
