// Readable names of codec tags: every WAVE format tag and FourCC of the tag
// tables, and the other tags that ASF files carry in practice.
#include <asfkit/xmedia.h>

#include <cstdint>

namespace {

// Turns a stream type and a codec tag into a readable name. The rows sit in two constant tables,
// one for audio and one for video, and xmedia_codec_name picks the table by type, scans it from
// the top and returns the first match. Audio tags are compared as they come, while a video tag is
// folded to upper case first. Nothing here is written at run time, so calls share no changing
// state and need no order.
struct TagName {
    // In a video row this must equal its own fold, since only the caller's tag is folded: a row
    // with a lower-case letter would never match. The numeric rows 4 and 0 hold no letters and
    // pass unchanged.
    uint32_t tag;
    // A string literal, handed out as it is: it lives as long as the program, and the caller must
    // not free it.
    const char *name;
};

// The parameter type admits only arrays of five chars, so a literal that is not four characters
// long fails to compile. The first character lands in the lowest byte: "H264" gives 0x34363248.
constexpr uint32_t fourcc(const char (&s)[5]) {
    // Going through uint8_t keeps a char of 0x80 or more from sign-extending over the higher bytes
    // where char is signed.
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// WAVE format tags, compared exactly (unlike the id lookup, whose case
// folding makes 0x0041 read as 0x0061).
constexpr TagName kWaveNames[] = {
    {0x0001, "PCM"},
    {0x0002, "MS ADPCM"},
    {0x0003, "IEEE float"},
    {0x0006, "A-law"},
    {0x0007, "mu-law"},
    {0x000A, "WMA Voice"},
    {0x0011, "IMA ADPCM"},
    {0x0014, "G.723 ADPCM"},
    {0x0020, "Yamaha ADPCM"},
    {0x0022, "TrueSpeech"},
    {0x0031, "GSM 6.10"},
    {0x0040, "G.721 ADPCM"},
    {0x0042, "G.723.1"},
    {0x0045, "G.726"},
    {0x0050, "MPEG audio"},
    {0x0055, "MP3"},
    {0x0061, "Duck DK4 ADPCM"},
    {0x0062, "Duck DK3 ADPCM"},
    {0x0064, "G.726"},
    {0x0092, "AC-3"},
    {0x00FF, "AAC"},
    {0x0130, "ACELP.net"},
    {0x0160, "WMA v1"},
    {0x0161, "WMA v2"},
    {0x0162, "WMA Pro"},
    {0x0163, "WMA Lossless"},
    {0x0270, "ATRAC3"},
    {0x028F, "G.722"},
    {0x1600, "AAC (ADTS)"},
    {0x1610, "HE-AAC"},
    {0x2000, "AC-3"},
    {0x2001, "DTS"},
    {0x5052, "PlayReady protected audio"},
    {0x5346, "Flash ADPCM"},
    {0x566F, "Vorbis"},
    {0xF1AC, "FLAC"},
    {0xFFFE, "WAVE extensible"},
};

// FourCCs, compared with ASCII case folded as the id lookup does.
constexpr TagName kVideoNames[] = {
    {fourcc("H264"), "H.264"},
    {fourcc("H263"), "H.263"},
    {fourcc("I263"), "H.263 (Intel)"},
    {fourcc("U263"), "H.263 (UB)"},
    {fourcc("VIV1"), "H.263 (Vivo)"},
    {fourcc("DIVX"), "MPEG-4 part 2 (DivX)"},
    {fourcc("DX50"), "MPEG-4 part 2 (DivX 5)"},
    {fourcc("XVID"), "MPEG-4 part 2 (Xvid)"},
    {fourcc("MP4S"), "MPEG-4 part 2"},
    {fourcc("M4S2"), "MPEG-4 part 2"},
    {4, "MPEG-4 part 2"},
    {fourcc("DIV1"), "MPEG-4 part 2"},
    {fourcc("BLZ0"), "MPEG-4 part 2 (Blizzard)"},
    {fourcc("MP4V"), "MPEG-4 part 2"},
    {fourcc("UMP4"), "MPEG-4 part 2"},
    {fourcc("FMP4"), "MPEG-4 part 2"},
    {fourcc("DIV3"), "MS-MPEG4 v3 (DivX 3)"},
    {fourcc("MP43"), "MS-MPEG4 v3"},
    {fourcc("MPG3"), "MS-MPEG4 v3"},
    {fourcc("DIV5"), "MS-MPEG4 v3"},
    {fourcc("DIV6"), "MS-MPEG4 v3"},
    {fourcc("DIV4"), "MS-MPEG4 v3"},
    {fourcc("AP41"), "MS-MPEG4 v3"},
    {fourcc("COL1"), "MS-MPEG4 v3"},
    {fourcc("COL0"), "MS-MPEG4 v3"},
    {fourcc("MP42"), "MS-MPEG4 v2"},
    {fourcc("DIV2"), "MS-MPEG4 v2"},
    {fourcc("MPG4"), "MS-MPEG4 v1"},
    {fourcc("WMV1"), "Windows Media Video 7"},
    {fourcc("WMV2"), "Windows Media Video 8"},
    {fourcc("WMV3"), "Windows Media Video 9"},
    {fourcc("WMVA"), "Windows Media Video 9 Advanced Profile"},
    {fourcc("WVC1"), "VC-1"},
    {fourcc("PRDY"), "PlayReady protected video"},
    {fourcc("MPG1"), "MPEG-1 video"},
    {fourcc("MPG2"), "MPEG-2 video"},
    {fourcc("PIM1"), "MPEG-1 video (Pinnacle)"},
    {fourcc("VCR2"), "MPEG-1 video (ATI VCR2)"},
    {fourcc("VP6F"), "VP6 (Flash)"},
    {fourcc("VP60"), "VP6"},
    {fourcc("VP61"), "VP6"},
    {fourcc("VP62"), "VP6"},
    {fourcc("MSS1"), "Windows Media Screen 7"},
    {fourcc("MSS2"), "Windows Media Screen 9"},
    {fourcc("WMVP"), "Windows Media Video 9 Image"},
    {fourcc("WVP2"), "Windows Media Video 9 Image v2"},
    {fourcc("MJPG"), "Motion JPEG"},
    {fourcc("FLV1"), "Sorenson H.263 (Flash video)"},
    {fourcc("H261"), "H.261"},
    {fourcc("AVC1"), "H.264"},
    {fourcc("HEVC"), "H.265"},
    {fourcc("H265"), "H.265"},
    {fourcc("VP80"), "VP8"},
    {fourcc("VP90"), "VP9"},
    {fourcc("THEO"), "Theora"},
    {fourcc("HFYU"), "HuffYUV"},
    {fourcc("FFV1"), "FFV1"},
    {fourcc("ULY0"), "Ut Video"},
    {fourcc("ULY2"), "Ut Video"},
    {fourcc("ULRG"), "Ut Video"},
    {fourcc("ULRA"), "Ut Video"},
    {fourcc("MSVC"), "Microsoft Video 1"},
    {fourcc("CRAM"), "Microsoft Video 1"},
    {fourcc("CVID"), "Cinepak"},
    {fourcc("ZLIB"), "ZLIB"},
    {fourcc("SNOW"), "Snow"},
    {fourcc("I420"), "raw YUV 4:2:0"},
    {fourcc("IYUV"), "raw YUV 4:2:0"},
    {fourcc("YV12"), "raw YUV 4:2:0"},
    {fourcc("YUY2"), "raw YUV 4:2:2"},
    {fourcc("UYVY"), "raw YUV 4:2:2"},
    {0, "uncompressed RGB"},  // BI_RGB: a numeric compression value, no FourCC
};

// Expects a single byte value. 'v' (0x76) becomes 'V' (0x56); digits and bytes above 'z' stay as
// they are.
constexpr uint32_t fold_byte(uint32_t b) { return (b >= 'a' && b <= 'z') ? b - 0x20u : b; }

// For example "wmv3", 0x33766D77, becomes 0x33564D57.
constexpr uint32_t fold(uint32_t tag) {
    uint32_t folded = 0;
    for (int shift = 0; shift < 32; shift += 8) folded |= fold_byte((tag >> shift) & 0xFFu) << shift;
    return folded;
}

// The video table's rows are written upper case, so one folded compare
// finds "wmv3" as WMV3.
static_assert(fold(fourcc("viv1")) == fourcc("VIV1"), "folding");

}  // namespace

extern "C" {

// Types 1 and 2 are the values the format readers store for audio and video.
const char *xmedia_codec_name(int type, uint32_t tag) {
    if (type == 1) {
        // Folding here would give wrong names: 0x0062 (Duck DK3 ADPCM) would become 0x0042 and be
        // reported as G.723.1.
        for (const TagName &row : kWaveNames)
            if (row.tag == tag) return row.name;
    } else if (type == 2) {
        uint32_t folded = fold(tag);
        // The array's size ends the scan, not a zero tag as in xmedia_codec_id, so the row with
        // tag 0 can be found.
        for (const TagName &row : kVideoNames)
            if (row.tag == folded) return row.name;
    }
    // An unknown type or tag gives an empty string, never null.
    return "";
}

}  // extern "C"
