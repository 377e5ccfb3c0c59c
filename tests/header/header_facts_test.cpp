// Header facts: the File Properties beyond the record, per-stream bit rates,
// frame durations and WAVE_FORMAT_EXTENSIBLE fields, the Marker Object and
// the Codec List Object, codec names; on fixtures and on files ffmpeg made.
#include <gtest/gtest.h>

#include <asfkit/asfkit.h>

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/asf_writer.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "xmedia/alloc.h"

using namespace fixture;

namespace {

constexpr uint64_t kUnixEpoch = 116444736000000000ULL;  // FILETIME of 1970-01-01
constexpr const char *kBaseGuidTail = "-0000-0010-8000-00AA00389B71";

Bytes fp(uint64_t preroll = 0) {
    FileProps p;
    p.max_packet_size = 3200;
    p.preroll = preroll;
    return file_properties(p);
}

// UTF-16LE bytes of a text, with a NUL unit when asked.
Bytes utf16le(const std::u16string &text, bool nul = true) {
    Bytes b;
    for (char16_t u : text) {
        b.push_back(static_cast<uint8_t>(u & 0xFF));
        b.push_back(static_cast<uint8_t>(u >> 8));
    }
    if (nul) b.insert(b.end(), {0, 0});
    return b;
}

Marker marker(uint64_t time, const std::u16string &text, bool nul = true) {
    Marker m;
    m.offset = 1234;
    m.time = time;
    m.send_time = static_cast<uint32_t>(time / 10000);
    m.description = utf16le(text, nul);
    return m;
}

CodecEntry codec(uint16_t type, const std::u16string &name, const std::u16string &description, Bytes info) {
    CodecEntry e;
    e.type = type;
    e.name = utf16le(name);
    e.description = utf16le(description);
    e.info = std::move(info);
    return e;
}

std::vector<std::string> marker_names(asf_context_t *ctx) {
    std::vector<std::string> names;
    for (int i = 0; i < asf_marker_count(ctx); ++i) names.push_back(asf_marker_at(ctx, i)->name);
    return names;
}

std::string guid_text(const asf_guid_t &g) {
    char buf[40];
    const uint8_t *b = g.bytes;
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2],
                  b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

// A file of tests/facts with its header parsed.
struct FileHeader {
    explicit FileHeader(const std::string &name)
        : io(asf_posix_io_open(testing_io::corpus_path("../facts/" + name).c_str(), O_RDONLY)), ctx(asf_create(io, nullptr)) {
        result = ctx != nullptr ? asf_parseheader_only(ctx, &data_size) : -1;
    }
    ~FileHeader() {
        asf_destroy(ctx);
        asf_posix_io_close(io);
    }
    FileHeader(const FileHeader &) = delete;
    FileHeader &operator=(const FileHeader &) = delete;
    xmedia_io_t *io;
    asf_context_t *ctx;
    int64_t data_size = 0;
    int result;
};

TEST(HeaderFacts, FileProperties) {
    struct Case {
        uint64_t creation_date;
        int64_t unix_time;
        uint32_t flags;
        int seekable;
    } cases[] = {
        {0, -11644473600LL, 0, 0},                        // never set: 1601
        {kUnixEpoch, 0, 2, 1},                            // what ffmpeg writes without a date
        {kUnixEpoch + 15000000, 1, 3, 1},                 // 1.5 s later, rounded down; broadcast too
        {kUnixEpoch - 1, -1, 1, 0},                       // just before 1970 rounds down as well
        {134422581600141830ULL, 1797784560LL, 2, 1},      // GStreamer's wall clock (gst_mp3_meta.wma)
        {0xFFFFFFFFFFFFFFFFULL, -11644473601LL, 0xFFFFFFFFu, 1},  // garbage stays garbage: 1 unit before 1601
    };
    for (const Case &c : cases) {
        FileProps p;
        p.max_packet_size = 512;
        p.flags = c.flags;
        p.file_size = 987654321;
        p.creation_date = c.creation_date;
        p.max_bitrate = 0xFFFFFFF0u;
        Parsed parsed(header_file({file_properties(p)}));
        ASSERT_EQ(parsed.result, 0);
        EXPECT_EQ(asf_file_size(parsed.ctx), 987654321);
        EXPECT_EQ(asf_creation_date(parsed.ctx), static_cast<int64_t>(c.creation_date));
        EXPECT_EQ(asf_creation_time_unix(parsed.ctx), c.unix_time) << c.creation_date;
        EXPECT_EQ(asf_is_seekable(parsed.ctx), c.seekable) << c.flags;
        EXPECT_EQ(asf_is_broadcast(parsed.ctx), static_cast<int>(c.flags & 1));
        EXPECT_EQ(asf_max_bitrate(parsed.ctx), 0xFFFFFFF0LL);  // unsigned, not -16
    }
}

TEST(HeaderFacts, NothingBeforeAHeaderParse) {
    testing_io::MemoryIo mem(Bytes{});
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    EXPECT_EQ(asf_file_size(ctx), 0);
    EXPECT_EQ(asf_is_seekable(ctx), 0);
    EXPECT_EQ(asf_stream_average_bitrate(ctx, 1), 0);
    EXPECT_STREQ(asf_stream_codec_name(ctx, 1), "");
    EXPECT_EQ(asf_marker_count(ctx), 0);
    EXPECT_EQ(asf_marker_at(ctx, 0), nullptr);
    EXPECT_STREQ(asf_marker_list_name(ctx), "");
    EXPECT_EQ(asf_codec_count(ctx), 0);
    EXPECT_EQ(asf_codec_at(ctx, 0), nullptr);
    asf_destroy(ctx);
}

// The bit rate comes from the Extended Stream Properties' Data Bitrate,
// else the Stream Bitrate Properties (a peak rate, as some encoders write
// it, loses to the Data Bitrate), else the format; the objects may stand before the
// stream they describe, inside the Header Extension or not.
TEST(HeaderFacts, BitRateAndFrameDurationPerStream) {
    Wave wave;
    wave.bytes_per_second = 12000;  // 96000 bit/s of its own
    ExtStreamProps video = {};
    video.number = 1;
    video.frame_duration = 333667;  // 29.97 frames per second
    video.data_bitrate = 500000;
    ExtStreamProps audio = {};
    audio.number = 2;
    audio.frame_duration = 0;
    audio.data_bitrate = 64000;
    Parsed p(header_file({fp(), header_extension({ext_stream_props(video), ext_stream_props(audio)}),
                          stream_bitrate_properties({576894, 0, 128000}),  // records of streams 1 and 3
                          audio_stream(5, wave), video_stream(1), audio_stream(2, wave), audio_stream(3, wave)}));
    ASSERT_EQ(p.result, 0);
    struct Case {
        int number;
        int bitrate;
        int64_t frame_duration;
    } cases[] = {
        {1, 500000, 333667},  // the Data Bitrate over the Stream Bitrate Properties' peak
        {2, 64000, 0},        // the Data Bitrate over the format's own
        {3, 128000, 0},       // the Stream Bitrate Properties over the format's own
        {5, 96000, 0},        // the format's own
        {4, 0, 0},            // no such stream
        {0, 0, 0},
        {200, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(asf_stream_average_bitrate(p.ctx, c.number), c.bitrate) << c.number;
        EXPECT_EQ(asf_stream_frame_duration(p.ctx, c.number), c.frame_duration) << c.number;
    }
    EXPECT_NEAR(asf_stream_frame_rate(p.ctx, 1), 29.97, 0.001);
    EXPECT_EQ(asf_stream_frame_rate(p.ctx, 2), 0.0);
    EXPECT_EQ(asf_stream_video_fps(asf_stream(p.ctx, 2)), 0);  // the specified accessor keeps its 0
}

TEST(HeaderFacts, WaveExtensible) {
    struct Case {
        const char *what;
        uint16_t tag;
        Bytes extra;
        int extensible;
        std::string sub_format;
        int sub_tag;
        int valid_bits;
        uint32_t mask;
        const char *name;
        uint16_t channels;
        const char *layout;
    } cases[] = {
        {"AC-3 over S/PDIF", 0xFFFE, extensible_extra(16, 0x3F, std::string("00000092") + kBaseGuidTail), 1,
         std::string("00000092") + kBaseGuidTail, 0x0092, 16, 0x3F, "AC-3", 6, "5.1"},
        {"PCM 24 of 32 bits, 7.1", 0xFFFE, extensible_extra(24, 0x63F, std::string("00000001") + kBaseGuidTail), 1,
         std::string("00000001") + kBaseGuidTail, 0x0001, 24, 0x63F, "PCM", 8, "7.1"},
        {"IEEE float", 0xFFFE, extensible_extra(32, 0x3, std::string("00000003") + kBaseGuidTail), 1,
         std::string("00000003") + kBaseGuidTail, 0x0003, 32, 0x3, "IEEE float", 2, "stereo"},
        {"a GUID of another family", 0xFFFE, extensible_extra(16, 0x60F, "0000000A-0CEA-0010-8000-00AA00389B71"), 1,
         "0000000A-0CEA-0010-8000-00AA00389B71", 0, 16, 0x60F, "WAVE extensible", 6, "5.1(side)"},
        {"a first field beyond a tag, a mask without a name", 0xFFFE,
         extensible_extra(16, 0x80000003u, std::string("00010001") + kBaseGuidTail), 1,
         std::string("00010001") + kBaseGuidTail, 0, 16, 0x80000003u, "WAVE extensible", 3, ""},
        {"extra data too short for the fields", 0xFFFE, Bytes(21, 0), 0, "", 0, 0, 0, "WAVE extensible", 2, "stereo"},
        {"the fields behind another tag", 0x0001, extensible_extra(24, 0x3F, std::string("00000092") + kBaseGuidTail),
         0, "", 0, 0, 0, "PCM", 1, "mono"},
        {"six channels without a mask", 0x2000, {}, 0, "", 0, 0, 0, "AC-3", 6, ""},
    };
    for (const Case &c : cases) {
        Wave w;
        w.tag = c.tag;
        w.extra = c.extra;
        w.channels = c.channels;
        Parsed p(header_file({fp(), audio_stream(5, w)}));
        ASSERT_EQ(p.result, 0) << c.what;
        asf_guid_t g;
        std::memset(&g, 0x55, sizeof g);
        EXPECT_EQ(asf_stream_wave_subformat(p.ctx, 5, &g), c.extensible) << c.what;
        if (c.extensible) EXPECT_EQ(guid_text(g), c.sub_format) << c.what;
        else EXPECT_EQ(g.bytes[0], 0x55) << c.what;  // untouched
        EXPECT_EQ(asf_stream_wave_subformat_tag(p.ctx, 5), c.sub_tag) << c.what;
        EXPECT_EQ(asf_stream_valid_bits(p.ctx, 5), c.valid_bits) << c.what;
        EXPECT_EQ(asf_stream_channel_mask(p.ctx, 5), c.mask) << c.what;
        EXPECT_STREQ(asf_stream_codec_name(p.ctx, 5), c.name) << c.what;
        EXPECT_STREQ(asf_stream_channel_layout(p.ctx, 5), c.layout) << c.what;
    }
    Parsed video(header_file({fp(), video_stream(1)}));
    EXPECT_STREQ(asf_stream_channel_layout(video.ctx, 1), "");
    EXPECT_STREQ(asf_stream_channel_layout(video.ctx, 2), "");
}

TEST(Markers, ReadInFileOrderWithTheirTimes) {
    // The File Properties after the markers: the preroll is taken off when
    // a marker is handed out, not while the walk runs.
    Bytes markers = marker_object({marker(31000000, u"Intro"), marker(35000000, u"Verse \u00FC \u65E5\u672C \U0001F3B5"),
                                   marker(40000000, u"", true), marker(45000000, u"no terminator", false)},
                                  utf16le(u"Chapters"));
    Parsed p(header_file({markers, fp(3100), audio_stream(1)}));
    ASSERT_EQ(p.result, 0);
    ASSERT_EQ(asf_marker_count(p.ctx), 4);
    EXPECT_EQ(marker_names(p.ctx), (std::vector<std::string>{"Intro", "Verse \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5",
                                                             "", "no terminator"}));
    EXPECT_STREQ(asf_marker_list_name(p.ctx), "Chapters");
    const asf_marker_t *second = asf_marker_at(p.ctx, 1);
    EXPECT_EQ(second->time, 35000000);
    EXPECT_EQ(second->pts_ms, 400);
    EXPECT_EQ(second->offset, 1234);
    EXPECT_EQ(second->send_time, 3500u);
    EXPECT_EQ(asf_marker_at(p.ctx, 0)->pts_ms, 0);
    EXPECT_EQ(asf_marker_at(p.ctx, 4), nullptr);
    EXPECT_EQ(asf_marker_at(p.ctx, -1), nullptr);
    EXPECT_EQ(asf_stream_count(p.ctx), 1);
}

// A preroll near 2^63 either way (the field is unsigned on disk) wraps the
// way asf_packet_pts does; it must not overflow.
TEST(Markers, APrerollFromGarbageWraps) {
    for (uint64_t preroll : {uint64_t{0x8000000000000BB8}, uint64_t{0x7FFFFFFFFFFFFFFF}}) {
        Parsed p(header_file({marker_object({marker(30000000, u"a")}, utf16le(u"x")), fp(preroll), audio_stream(1)}));
        ASSERT_EQ(asf_marker_count(p.ctx), 1);
        EXPECT_EQ(static_cast<uint64_t>(asf_marker_at(p.ctx, 0)->pts_ms), uint64_t{3000} - preroll);
    }
}

TEST(Markers, ALaterMarkerObjectReplacesTheFirst) {
    Parsed p(header_file({fp(), marker_object({marker(0, u"a"), marker(1, u"b")}), marker_object({marker(2, u"c")})}));
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(marker_names(p.ctx), std::vector<std::string>{"c"});
}

// Before these facts the walk never read a Marker Object, so damage in one
// must not fail a parse that used to succeed: the last Marker Object is the
// one read, a damaged one gives no markers (none of an earlier one either),
// and the objects around it are read as before.
TEST(Markers, DamageGivesNoMarkersAndTheRestParses) {
    Marker long_text = marker(0, u"abc");
    long_text.units = 1000;
    Marker odd = marker(0, u"x");
    odd.units = 0x80000000u;
    Bytes fixed_part_only = Writer().guid(ASF_Reserved_4).u32(0).u16(0).u16(0);
    struct Case {
        const char *what;
        Bytes object;
    } cases[] = {
        {"count beyond the object", marker_object({marker(0, u"a")}, {}, 2)},
        {"count of 2^32 - 1", marker_object({marker(0, u"a")}, {}, 0xFFFFFFFFLL)},
        {"description beyond the object", marker_object({marker(0, u"a"), long_text})},
        {"description length with its top bit set", marker_object({odd})},
        {"name beyond the object", object(ASF_Marker_Object, Writer().guid(ASF_Reserved_4).u32(0).u16(0).u16(9))},
        {"shorter than its fixed part", object(ASF_Marker_Object, Bytes(fixed_part_only.begin(), fixed_part_only.end() - 1))},
        {"empty", object(ASF_Marker_Object, {})},
        {"a marker cut short", object(ASF_Marker_Object, Writer().guid(ASF_Reserved_4).u32(1).u16(0).u16(0).u64(0).u64(0))},
    };
    for (const Case &c : cases) {
        Parsed p(header_file({fp(), marker_object({marker(0, u"replaced")}), c.object, audio_stream(1)}));
        EXPECT_EQ(p.result, 0) << c.what;
        EXPECT_EQ(asf_stream_count(p.ctx), 1) << c.what;
        EXPECT_EQ(asf_marker_count(p.ctx), 0) << c.what;
        EXPECT_STREQ(asf_marker_list_name(p.ctx), "") << c.what;
    }
    Parsed fixed(header_file({fp(), object(ASF_Marker_Object, fixed_part_only)}));
    EXPECT_EQ(fixed.result, 0);
    EXPECT_EQ(asf_marker_count(fixed.ctx), 0);
}

TEST(CodecList, EntriesWithNamesDescriptionsAndInformation) {
    Parsed p(header_file({fp(), codec_list({codec(1, u"Windows Media Video 9", u"", {'W', 'M', 'V', '3'}),
                                            codec(2, u"Windows Media Audio 9.2", u"64 kbps, 48 kHz, stereo 1-pass CBR",
                                                  {0x61, 0x01}),
                                            codec(0xFFFF, u"", u"", {})}),
                          audio_stream(1)}));
    ASSERT_EQ(p.result, 0);
    ASSERT_EQ(asf_codec_count(p.ctx), 3);
    const asf_codec_entry_t *video = asf_codec_at(p.ctx, 0);
    EXPECT_EQ(video->type, 1);
    EXPECT_EQ(video->stream_type, 2);
    EXPECT_STREQ(video->name, "Windows Media Video 9");
    EXPECT_STREQ(video->description, "");
    ASSERT_EQ(video->info_size, 4);
    EXPECT_EQ(std::memcmp(video->info, "WMV3", 4), 0);
    const asf_codec_entry_t *audio = asf_codec_at(p.ctx, 1);
    EXPECT_EQ(audio->stream_type, 1);
    EXPECT_STREQ(audio->description, "64 kbps, 48 kHz, stereo 1-pass CBR");
    EXPECT_EQ(audio->info[0] | audio->info[1] << 8, 0x0161);
    const asf_codec_entry_t *other = asf_codec_at(p.ctx, 2);
    EXPECT_EQ(other->type, 0xFFFF);
    EXPECT_EQ(other->stream_type, 0);
    EXPECT_EQ(other->info, nullptr);
    EXPECT_EQ(other->info_size, 0);
    EXPECT_EQ(asf_codec_at(p.ctx, 3), nullptr);
}

// Past its Reserved GUID (whose absence fails the walk, as it always did)
// a damaged Codec List gives no entries, none of an earlier list either,
// and the rest of the header parses.
TEST(CodecList, DamageGivesNoEntriesAndTheRestParses) {
    auto entry_with = [](int name_units, int description_units, int info_length) {
        CodecEntry e = codec(2, u"name", u"description", {1, 2});
        e.name_units = name_units;
        e.description_units = description_units;
        e.info_length = info_length;
        return e;
    };
    struct Case {
        const char *what;
        Bytes object;
    } cases[] = {
        {"count beyond the object", codec_list({codec(2, u"a", u"b", {})}, 2)},
        {"count of 2^32 - 1", codec_list({}, 0xFFFFFFFFLL)},
        {"name beyond the object", codec_list({entry_with(100, -1, -1)})},
        {"description beyond the object", codec_list({entry_with(-1, 100, -1)})},
        {"information beyond the object", codec_list({entry_with(-1, -1, 100)})},
        {"no count", object(ASF_Codec_List_Object, Writer().guid(ASF_Reserved_2).u16(0))},
        {"an entry cut inside its name", object(ASF_Codec_List_Object, Writer().guid(ASF_Reserved_2).u32(1).u16(2).u16(2).u16('a'))},
    };
    for (const Case &c : cases) {
        Parsed p(header_file({fp(), codec_list({codec(2, u"replaced", u"", {})}), c.object, audio_stream(1)}));
        EXPECT_EQ(p.result, 0) << c.what;
        EXPECT_EQ(asf_stream_count(p.ctx), 1) << c.what;
        EXPECT_EQ(asf_codec_count(p.ctx), 0) << c.what;
        EXPECT_EQ(asf_codec_at(p.ctx, 0), nullptr) << c.what;
    }
    Parsed p(header_file({fp(), object(ASF_Codec_List_Object, Bytes(15, 0)), audio_stream(1)}));
    EXPECT_EQ(p.result, 1);
}

// The lists are read on first use, through the context's stream: the
// stream is left where the caller had it, and a read that could not be made
// (no memory, a failed read) gives -1 and is tried again by the next call.
TEST(HeaderFacts, ListsReadOnFirstUse) {
    Parsed p(header_file({fp(), marker_object({marker(0, u"one"), marker(10000000, u"two")}),
                          codec_list({codec(2, u"WMA", u"", {0x61, 0x01})}), audio_stream(1)}));
    ASSERT_EQ(p.result, 0);
    xmedia_io_seek(p.mem.io(), 7, SEEK_SET);
    p.mem.io()->error = 1;

    asfkit::test_fail_allocation_at(1);
    EXPECT_EQ(asf_codec_count(p.ctx), -1);
    asfkit::test_fail_allocation_at(0);
    p.mem.only_kind = true;
    p.mem.kind = testing_io::Op::Read;
    p.mem.fail_call = 1;  // the next read
    EXPECT_EQ(asf_marker_count(p.ctx), -1);
    p.mem.fail_call = 0;
    EXPECT_STREQ(asf_marker_list_name(p.ctx), "");
    EXPECT_EQ(p.mem.pos(), 7);
    EXPECT_EQ(p.mem.io()->error, 1);

    EXPECT_EQ(marker_names(p.ctx), (std::vector<std::string>{"one", "two"}));
    ASSERT_EQ(asf_codec_count(p.ctx), 1);
    EXPECT_STREQ(asf_codec_at(p.ctx, 0)->name, "WMA");
    EXPECT_EQ(p.mem.pos(), 7);
    EXPECT_EQ(p.mem.io()->error, 1);
    // Read once: later calls make no backend call.
    int calls = p.mem.calls();
    EXPECT_EQ(asf_marker_count(p.ctx), 2);
    EXPECT_EQ(asf_codec_count(p.ctx), 1);
    EXPECT_EQ(p.mem.calls(), calls);
}

TEST(CodecNames, EveryTagOfTheTablesHasOne) {
    for (const xmedia_codec_tag_t *row = xmedia_codec_wav_tags; row->tag != 0; ++row)
        EXPECT_STRNE(xmedia_codec_name(1, row->tag), "") << std::hex << row->tag;
    for (const xmedia_codec_tag_t *row = xmedia_codec_video_tags; row->tag != 0; ++row)
        EXPECT_STRNE(xmedia_codec_name(2, row->tag), "") << std::hex << row->tag;
}

TEST(ChannelLayouts, Names) {
    const std::pair<uint32_t, const char *> cases[] = {
        {0x4, "mono"}, {0x3, "stereo"}, {0x3F, "5.1"}, {0x60F, "5.1(side)"}, {0x63F, "7.1"}, {0x33, "quad"},
        {0x1, ""},     {0, ""},         {0xFFFFFFFFu, ""},
    };
    for (const auto &c : cases) EXPECT_STREQ(xmedia_channel_layout_name(c.first), c.second) << std::hex << c.first;
}

TEST(CodecNames, Lookups) {
    struct Case {
        int type;
        uint32_t tag;
        const char *name;
    } cases[] = {
        {1, 0x0045, "G.726"},      // what ffmpeg writes for g726
        {1, 0x0161, "WMA v2"},
        {1, 0x0041, ""},           // exact: no folding into 0x0061 as the id lookup does
        {1, 0xFFFE, "WAVE extensible"},
        {2, 0x33564D57, "Windows Media Video 9"},  // WMV3
        {2, 0x33766D77, "Windows Media Video 9"},  // wmv3: FourCCs fold as the id lookup does
        {2, 0x34363268, "H.264"},                  // h264
        {2, 0x31564C46, "Sorenson H.263 (Flash video)"},  // FLV1, which ffmpeg writes for flv1
        {2, 0x64697663, "Cinepak"},                // cvid
        {2, 0x58585858, ""},                       // XXXX
        {1, 0x33564D57, ""},                       // a FourCC is no WAVE tag
        {0, 0x0161, ""},
    };
    for (const Case &c : cases) EXPECT_STREQ(xmedia_codec_name(c.type, c.tag), c.name) << c.type << " " << c.tag;
}

// Files ffmpeg wrote (tests/facts/README.md), with what ffprobe
// reports of them.
TEST(HeaderFactsFiles, FfmpegChapters) {
    FileHeader f("ff_chapters.wma");
    ASSERT_EQ(f.result, 0);
    // ffprobe -show_chapters: 0.0 "Intro", 0.4 "Verse – ü 日本 🎵", 0.9 "".
    ASSERT_EQ(asf_marker_count(f.ctx), 3);
    EXPECT_EQ(marker_names(f.ctx), (std::vector<std::string>{"Intro", "Verse \xE2\x80\x93 \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5", ""}));
    const int64_t starts_ms[] = {0, 400, 900};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(asf_marker_at(f.ctx, i)->pts_ms, starts_ms[i]) << i;
    // ffmpeg stores the data's first packet as every marker's offset.
    EXPECT_EQ(asf_marker_at(f.ctx, 0)->offset, asf_dataobject_offset(f.ctx));
    ASSERT_EQ(asf_codec_count(f.ctx), 1);
    EXPECT_STREQ(asf_codec_at(f.ctx, 0)->name, "Windows Media Audio V8");
    EXPECT_EQ(asf_file_size(f.ctx), 7128);
    EXPECT_EQ(asf_creation_time_unix(f.ctx), 0);
    EXPECT_EQ(asf_is_seekable(f.ctx), 1);
}

TEST(HeaderFactsFiles, FfmpegFormats) {
    struct Case {
        const char *file;
        const char *name;       // ffprobe's codec_name, in the Codec List
        const char *codec;      // the library's name for the stream
        int sub_tag;
        int valid_bits;         // ffprobe's bits_per_raw_sample where it has one
        uint32_t mask;
        const char *layout;     // ffprobe's channel_layout
        int bitrate;            // ffprobe's bit_rate
    } cases[] = {
        {"ff_pcm_s24le_5.1.asf", "pcm_s24le", "PCM", 0x0001, 24, 0x3F, "5.1", 1152000},
        {"ff_pcm_f32le.asf", "pcm_f32le", "IEEE float", 0x0003, 32, 0x4, "mono", 256000},
        {"ff_g726.asf", "adpcm_g726", "G.726", 0, 0, 0, "mono", 32000},
    };
    for (const Case &c : cases) {
        FileHeader f(c.file);
        ASSERT_EQ(f.result, 0) << c.file;
        ASSERT_EQ(asf_codec_count(f.ctx), 1) << c.file;
        EXPECT_STREQ(asf_codec_at(f.ctx, 0)->name, c.name);
        EXPECT_STREQ(asf_stream_codec_name(f.ctx, 1), c.codec) << c.file;
        EXPECT_EQ(asf_stream_wave_subformat_tag(f.ctx, 1), c.sub_tag) << c.file;
        EXPECT_EQ(asf_stream_valid_bits(f.ctx, 1), c.valid_bits) << c.file;
        EXPECT_EQ(asf_stream_channel_mask(f.ctx, 1), c.mask) << c.file;
        EXPECT_STREQ(asf_stream_channel_layout(f.ctx, 1), c.layout) << c.file;
        EXPECT_EQ(asf_stream_average_bitrate(f.ctx, 1), c.bitrate) << c.file;
    }
}

}  // namespace
