// The exported tag tables, row by row, and the lookup with its folding.
#include <gtest/gtest.h>

#include <asfkit/xmedia.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// Checks the two exported tag tables against copies written out here, and then the lookup that
// searches them. The helper packs four characters with the first in the lowest byte, the order the
// video table uses, so expected tags can be written as text. The row tests compare by index and so
// pin the order, which the lookup depends on because its first match wins. The last test goes from
// each named id back to the rows carrying it, walking a table until it meets a zero tag.
uint32_t fourcc(const char *s) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

struct VideoRow {
    int codec_id;
    const char *tag;  // null: the value 4 (row 11) or the end row
    int flag;
};

// The position of a row is part of what is checked. Several ids share a tag or have many tags:
// H263 stands at row 1 with id 35 and at row 2 with id 36, and swapping the two would change what
// a lookup of H263 returns.
const VideoRow kVideo[41] = {
    {42, "H264", 0}, {35, "H263", 0}, {36, "H263", 0}, {37, "I263", 0}, {36, "U263", 0}, {36, "viv1", 0},
    {38, "DIVX", 1}, {38, "DX50", 1}, {38, "XVID", 1}, {38, "MP4S", 0}, {38, "M4S2", 0}, {38, nullptr, 0},
    {38, "DIV1", 0}, {38, "BLZ0", 0}, {38, "mp4v", 0}, {38, "UMP4", 0}, {39, "DIV3", 1}, {38, "FMP4", 0},
    {39, "MP43", 0}, {39, "MPG3", 0}, {39, "DIV5", 0}, {39, "DIV6", 0}, {39, "DIV4", 0}, {39, "AP41", 0},
    {39, "COL1", 0}, {39, "COL0", 0}, {40, "MP42", 0}, {40, "DIV2", 0}, {41, "MPG4", 0}, {43, "WMV1", 0},
    {44, "WMV2", 0}, {45, "WMV3", 0}, {46, "WMVA", 0}, {47, "WVC1", 0}, {48, "PRDY", 0}, {34, "mpg1", 0},
    {34, "mpg2", 0}, {34, "PIM1", 0}, {34, "VCR2", 0}, {62, "VP6F", 0}, {0, nullptr, 0},
};

// Tags here are plain numbers, so the exported row type serves directly. 0x0001 stands twice, with
// id 4 before id 9; a lookup by tag alone therefore gives 4. The all-zero row ends the table.
const xmedia_codec_tag_t kWav[18] = {
    {1, 0x0050, 0},  {1, 0x0055, 0},  {2, 0x2000, 0},  {4, 0x0001, 0},  {9, 0x0001, 0},  {10, 0x0006, 0},
    {11, 0x0007, 0}, {18, 0x0002, 0}, {13, 0x0011, 0}, {15, 0x0061, 0}, {14, 0x0062, 0}, {26, 0x0160, 0},
    {27, 0x0161, 0}, {28, 0x0162, 0}, {29, 0x5052, 0}, {33, 0x000A, 0}, {30, 0x566F, 0}, {0, 0, 0},
};

TEST(CodecTags, VideoTableRowByRow) {
    // Index 40 must hold the all-zero end row, so a row inserted before it in the exported table
    // fails here until the reference gets it too.
    for (int i = 0; i < 41; ++i) {
        const VideoRow &want = kVideo[i];
        const xmedia_codec_tag_t &got = xmedia_codec_video_tags[i];
        // Row 11 has a small number instead of four characters, so it cannot go through fourcc.
        // The end row, the other null, expects 0.
        uint32_t tag = want.tag != nullptr ? fourcc(want.tag) : (i == 11 ? 4u : 0u);
        EXPECT_EQ(got.codec_id, want.codec_id) << "row " << i;
        EXPECT_EQ(got.tag, tag) << "row " << i;
        EXPECT_EQ(got.flag, want.flag) << "row " << i;
    }
    // A written-out number checks fourcc itself: 'H' is 0x48 and lands in the low byte, '4' is
    // 0x34 and lands in the high one. Without it, a wrong byte order in both helper and table
    // would go unnoticed.
    EXPECT_EQ(xmedia_codec_video_tags[0].tag, 0x34363248u);  // H264
}

TEST(CodecTags, WavTableRowByRow) {
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(xmedia_codec_wav_tags[i].codec_id, kWav[i].codec_id) << "row " << i;
        EXPECT_EQ(xmedia_codec_wav_tags[i].tag, kWav[i].tag) << "row " << i;
        EXPECT_EQ(xmedia_codec_wav_tags[i].flag, 0) << "row " << i;
    }
}

// Folding applies to both the tag asked for and the tag in the row, and works on bytes whatever
// the table, so audio numbers are folded as well. 0x0070 has the low byte of 'p', becomes 0x0050
// and finds id 1. A tag that matches no row gives 0, and so does tag 0.
TEST(CodecTags, Lookups) {
    struct Case {
        const xmedia_codec_tag_t *table;
        uint32_t tag;
        int expected;
    } cases[] = {
        {xmedia_codec_video_tags, fourcc("h264"), 42},  // lower case folds
        {xmedia_codec_video_tags, fourcc("H263"), 35},  // the first matching row wins, never 36
        {xmedia_codec_video_tags, fourcc("DX50"), 38},
        {xmedia_codec_video_tags, fourcc("MP4V"), 38},  // the row's own lower case folds too
        {xmedia_codec_video_tags, fourcc("wmv3"), 45},
        {xmedia_codec_video_tags, 4u, 38},
        {xmedia_codec_video_tags, fourcc("XXXX"), 0},
        {xmedia_codec_video_tags, 0u, 0},
        {xmedia_codec_wav_tags, 0x0001, 4},
        {xmedia_codec_wav_tags, 0x0041, 15},  // 0x41 equals the folded 0x61 of the 0x0061 row
        {xmedia_codec_wav_tags, 0x0070, 1},   // folds to 0x0050
        {xmedia_codec_wav_tags, 0x0161, 27},
        {xmedia_codec_wav_tags, 0x0003, 0},
        {xmedia_codec_wav_tags, 0xFFFFFFFFu, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(xmedia_codec_id(c.table, c.tag), c.expected) << std::hex << c.tag;
}

TEST(CodecTags, OnlyAsciiLettersFold) {
    // 0xE1 would fold to 0xC1 in a Latin-1 locale; the lookup folds a..z only.
    const xmedia_codec_tag_t table[] = {{7, 0xC1u, 0}, {8, 0x5Bu, 0}, {0, 0, 0}};
    EXPECT_EQ(xmedia_codec_id(table, 0xE1u), 0);
    EXPECT_EQ(xmedia_codec_id(table, 0x7Bu), 0);  // '{' is not '[' upper-cased
    // The exact value still finds its row, which shows that the zeros above come from the folding
    // rule and not from an unusable table.
    EXPECT_EQ(xmedia_codec_id(table, 0xC1u), 7);
}

// Every codec id of the two tables has its name in xmedia_codecs.h, and each
// name stands for exactly the rows listed here (a renumbered table, or a
// name given the wrong number, differs in its rows).
TEST(CodecTags, NamedIdsStandForTheirRows) {
    struct Named {
        int id;
        const xmedia_codec_tag_t *table;
        std::vector<const char *> fourccs;  // video rows
        std::vector<uint32_t> tags;         // audio rows, and FourCC 4
    };
    const xmedia_codec_tag_t *video = xmedia_codec_video_tags;
    const xmedia_codec_tag_t *wav = xmedia_codec_wav_tags;
    // An id may share its tag with another: 0x0001 is listed for both PCM names, and H263 for two
    // video names. The comparison below goes by the id in the row and not through the lookup,
    // which would reach just the first of them.
    const Named names[] = {
        {XMEDIA_CODEC_MP3, wav, {}, {0x0050, 0x0055}},
        {XMEDIA_CODEC_AC3, wav, {}, {0x2000}},
        {XMEDIA_CODEC_PCM, wav, {}, {0x0001}},
        {XMEDIA_CODEC_PCM_U8, wav, {}, {0x0001}},
        {XMEDIA_CODEC_ALAW, wav, {}, {0x0006}},
        {XMEDIA_CODEC_MULAW, wav, {}, {0x0007}},
        {XMEDIA_CODEC_ADPCM_IMA, wav, {}, {0x0011}},
        {XMEDIA_CODEC_ADPCM_DK3, wav, {}, {0x0062}},
        {XMEDIA_CODEC_ADPCM_DK4, wav, {}, {0x0061}},
        {XMEDIA_CODEC_ADPCM_MS, wav, {}, {0x0002}},
        {XMEDIA_CODEC_WMAV1, wav, {}, {0x0160}},
        {XMEDIA_CODEC_WMAV2, wav, {}, {0x0161}},
        {XMEDIA_CODEC_WMAPRO, wav, {}, {0x0162}},
        {XMEDIA_CODEC_PLAYREADY_AUDIO, wav, {}, {0x5052}},
        {XMEDIA_CODEC_VORBIS, wav, {}, {0x566F}},
        {XMEDIA_CODEC_WMAVOICE, wav, {}, {0x000A}},
        {XMEDIA_CODEC_MPEG_VIDEO, video, {"mpg1", "mpg2", "PIM1", "VCR2"}, {}},
        {XMEDIA_CODEC_H263, video, {"H263"}, {}},
        {XMEDIA_CODEC_H263_OTHER, video, {"H263", "U263", "viv1"}, {}},
        {XMEDIA_CODEC_H263I, video, {"I263"}, {}},
        {XMEDIA_CODEC_MPEG4, video,
         {"DIVX", "DX50", "XVID", "MP4S", "M4S2", "DIV1", "BLZ0", "mp4v", "UMP4", "FMP4"}, {4u}},
        {XMEDIA_CODEC_MSMPEG4V3, video, {"DIV3", "MP43", "MPG3", "DIV5", "DIV6", "DIV4", "AP41", "COL1", "COL0"}, {}},
        {XMEDIA_CODEC_MSMPEG4V2, video, {"MP42", "DIV2"}, {}},
        {XMEDIA_CODEC_MSMPEG4V1, video, {"MPG4"}, {}},
        {XMEDIA_CODEC_H264, video, {"H264"}, {}},
        {XMEDIA_CODEC_WMV1, video, {"WMV1"}, {}},
        {XMEDIA_CODEC_WMV2, video, {"WMV2"}, {}},
        {XMEDIA_CODEC_WMV3, video, {"WMV3"}, {}},
        {XMEDIA_CODEC_WMVA, video, {"WMVA"}, {}},
        {XMEDIA_CODEC_VC1, video, {"WVC1"}, {}},
        {XMEDIA_CODEC_PLAYREADY_VIDEO, video, {"PRDY"}, {}},
        {XMEDIA_CODEC_VP6F, video, {"VP6F"}, {}},
    };
    std::set<int> named;
    for (const Named &n : names) {
        // insert reports false in second when the number is already in the set, so two names with
        // one value are caught here.
        EXPECT_TRUE(named.insert(n.id).second) << "id " << n.id << " named twice";
        // Multisets ignore row order but keep repeats, so a tag that stands twice under one id
        // does not pass for a single row.
        std::multiset<uint32_t> want(n.tags.begin(), n.tags.end()), got;
        for (const char *f : n.fourccs) want.insert(fourcc(f));
        // The walk ends at the first zero tag. Row 11 of the video table does not stop it, since
        // its tag is 4.
        for (const xmedia_codec_tag_t *row = n.table; row->tag != 0; ++row)
            if (row->codec_id == n.id) got.insert(row->tag);
        EXPECT_EQ(got, want) << "id " << n.id;
    }
    // The reverse direction: a row whose id is missing from the list above would not be noticed by
    // the first loop, which looks only for ids it knows.
    for (const xmedia_codec_tag_t *table : {video, wav})
        for (const xmedia_codec_tag_t *row = table; row->tag != 0; ++row)
            EXPECT_EQ(named.count(row->codec_id), 1u) << "id " << row->codec_id << " has no name";
    EXPECT_EQ(XMEDIA_CODEC_NONE, xmedia_codec_id(wav, 0x0003));
}

}  // namespace
