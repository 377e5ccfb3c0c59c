// asf_stream_format: a stream's decoder facts in one record, on made
// headers (the extra data behind each format structure, the extensible
// part left out, the stream's language) and on every corpus stream against
// the single accessors.
#include <gtest/gtest.h>

#include <asfkit/asfkit.h>

#include <string>
#include <tuple>

#include "support/corpus_tests.h"
#include "support/header_objects.h"
#include "support/tag_objects.h"

using namespace fixture;

namespace {

// Only the maximum packet size is set; the tests below check nothing else from this object.
Bytes fp() {
    FileProps p;
    p.max_packet_size = 3200;
    return file_properties(p);
}

// Takes the length from the record, so extra data with NUL bytes inside, as in the WMA case, is
// compared whole. A null pointer gives an empty string; a test that must tell null from empty
// looks at the pointer itself.
std::string bytes_of(const asf_stream_format_t &f) {
    return f.extradata != nullptr ? std::string(reinterpret_cast<const char *>(f.extradata), f.extradata_size) : "";
}

TEST(StreamFormat, AudioAndVideoFields) {
    Wave wma;
    wma.tag = 0x0161;
    wma.channels = 2;
    wma.rate = 44100;
    wma.bytes_per_second = 16000;
    wma.block_align = 2973;
    wma.bits = 16;
    wma.extra = {0x00, 0x88, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00};
    Wave pcm;  // extensible: 24 of 32 bits, 5.1, two bytes of codec data behind the 22
    pcm.tag = 0xFFFE;
    pcm.channels = 6;
    pcm.bits = 32;
    // Six channels of 32 bits make a 24-byte block, and 48000 blocks a second make 1152000 bytes,
    // which the record must hand back as stored.
    pcm.block_align = 24;
    pcm.bytes_per_second = 48000 * 24;
    pcm.extra = extensible_extra(24, 0x3F, "00000001-0000-0010-8000-00AA00389B71");
    pcm.extra.insert(pcm.extra.end(), {'x', 'y'});
    Bitmap wmv3;
    wmv3.width = 640;
    wmv3.height = 480;
    wmv3.extra = {0x4F, 0xF1, 0x08, 0x01};
    // The language index counts from 0, so 1 selects de-de from the two entries below. The frame
    // duration is in units of 100 ns: 10000000 / 400000 = 25.
    ExtStreamProps video;
    video.number = 1;
    video.frame_duration = 400000;  // 25 frames per second
    video.max_object_size = 65000;
    video.language_index = 1;
    ExtStreamProps bad_language;
    bad_language.number = 3;
    bad_language.language_index = 7;  // beyond the list
    // The extension stands ahead of the streams it names, so its values have to wait for the
    // matching Stream Properties Objects. Stream 2 is named by no extension.
    Parsed p(header_file({fp(),
                          header_extension({tags::language_list({"en-us", "de-de"}), ext_stream_props(video),
                                            ext_stream_props(bad_language)}),
                          video_stream(1, wmv3), audio_stream(2, wma), audio_stream(3, pcm)}));
    ASSERT_EQ(p.result, 0);

    asf_stream_format_t v;
    // The lookup goes by stream number, not by list position. The record starts uninitialized, so
    // the zeros expected for the audio fields hold only if the call writes those too.
    ASSERT_EQ(asf_stream_format(p.ctx, 1, &v), 1);
    EXPECT_EQ(std::make_tuple(v.number, v.type), std::make_tuple(1, 2));
    EXPECT_EQ(v.codec_tag, 0x33564D57u);  // "WMV3"
    EXPECT_EQ(bytes_of(v), std::string("\x4F\xF1\x08\x01", 4));
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 480);
    EXPECT_EQ(v.bits_per_sample, 24);
    EXPECT_EQ(v.frame_duration, 400000);
    EXPECT_DOUBLE_EQ(v.frame_rate, 25.0);
    EXPECT_EQ(v.max_object_size, 65000);
    EXPECT_STREQ(v.language, "de-de");
    EXPECT_EQ(std::make_tuple(v.channels, v.sample_rate, v.block_align, v.average_bytes_per_second),
              std::make_tuple(0, 0, 0, 0));

    asf_stream_format_t a;
    ASSERT_EQ(asf_stream_format(p.ctx, 2, &a), 1);
    EXPECT_EQ(a.type, 1);
    EXPECT_EQ(a.codec_tag, 0x0161u);
    // Without the 0xFFFE tag there is no extensible part: the sub-format stays 0 and the extra
    // data comes back whole.
    EXPECT_EQ(a.sub_format_tag, 0u);
    EXPECT_EQ(bytes_of(a), std::string(wma.extra.begin(), wma.extra.end()));
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.sample_rate, 44100);
    EXPECT_EQ(a.bits_per_sample, 16);
    EXPECT_EQ(a.block_align, 2973);
    EXPECT_EQ(a.average_bytes_per_second, 16000);
    EXPECT_EQ(a.bit_rate, 128000);  // the format's own: no other object gives one
    EXPECT_EQ(a.max_object_size, 0);
    EXPECT_STREQ(a.language, "");  // no Extended Stream Properties
    EXPECT_EQ(std::make_tuple(a.width, a.height, a.frame_duration), std::make_tuple(0, 0, int64_t{0}));

    asf_stream_format_t x;
    ASSERT_EQ(asf_stream_format(p.ctx, 3, &x), 1);
    // The tag remains 0xFFFE; the actual format, 1, comes from the leading field of the sub-format
    // GUID.
    EXPECT_EQ(x.codec_tag, 0xFFFEu);
    EXPECT_EQ(x.sub_format_tag, 1u);
    EXPECT_EQ(x.valid_bits, 24);
    EXPECT_EQ(x.channel_mask, 0x3Fu);
    EXPECT_EQ(bytes_of(x), "xy");  // what follows the extensible part
    EXPECT_EQ(x.average_bytes_per_second, 48000 * 24);
    EXPECT_STREQ(x.language, "");

    asf_stream_format_t none;
    // Stream numbers run from 1 to 127, so 0, 128 and -1 are out of range, while 4 is merely
    // undeclared. A failed call still resets the record, and language is then an empty string, not
    // null.
    for (int number : {0, 4, 128, -1}) {
        EXPECT_EQ(asf_stream_format(p.ctx, number, &none), 0) << number;
        EXPECT_EQ(none.number, 0);
        EXPECT_EQ(none.extradata, nullptr);
        EXPECT_STREQ(none.language, "");
    }
}

TEST(StreamFormat, ExtensibleWithoutCodecDataHasNone) {
    // The extra data is exactly the 22-byte extensible part. With nothing behind it the pointer
    // has to be null, not the address just past the part.
    Wave pcm;
    pcm.tag = 0xFFFE;
    pcm.extra = extensible_extra(16, 0x3, "00000001-0000-0010-8000-00AA00389B71");
    Parsed p(header_file({fp(), audio_stream(1, pcm)}));
    ASSERT_EQ(p.result, 0);
    asf_stream_format_t f;
    ASSERT_EQ(asf_stream_format(p.ctx, 1, &f), 1);
    EXPECT_EQ(f.extradata, nullptr);
    EXPECT_EQ(f.extradata_size, 0);
}

// Every corpus stream: the record says what the single accessors say, and
// reading it leaves the stream where it stood.
TEST(StreamFormat, CorpusStreamsAgreeWithTheAccessors) {
    for (const std::string &name : testing_io::corpus_media_files()) {
        testing_io::CorpusFile f(name);
        int64_t data_size = 0;
        // Corpus files whose header does not parse are passed over, not counted as failures.
        if (asf_parseheader_only(f.ctx, &data_size) != 0) continue;
        const int64_t pos = xmedia_io_seek(f.io, 0, SEEK_CUR);
        for (int i = 0; i < asf_stream_count(f.ctx); ++i) {
            asf_stream_t *st = asf_stream(f.ctx, i);
            const int n = asf_stream_id(st);
            asf_stream_format_t s;
            ASSERT_EQ(asf_stream_format(f.ctx, n, &s), 1) << name;
            const xmedia_codec_t &c = st->info.codec;
            EXPECT_EQ(s.type, asf_stream_type(st)) << name;
            EXPECT_EQ(s.codec_id, asf_stream_codec(st)) << name;
            EXPECT_EQ(s.codec_tag, c.codec_tag) << name;
            EXPECT_EQ(s.extradata_size, c.extradata_size) << name;
            // Compares addresses: the record points at the stream's own extra data and holds no
            // copy, so the pointer is good only as long as the stream is.
            EXPECT_EQ(s.extradata, c.extradata_size > 0 ? c.extradata : nullptr) << name;
            EXPECT_EQ(s.bits_per_sample, c.bits_per_sample) << name;
            EXPECT_EQ(s.bit_rate, asf_stream_average_bitrate(f.ctx, n)) << name;
            EXPECT_EQ(s.frame_duration, asf_stream_frame_duration(f.ctx, n)) << name;
            if (s.type == 1) {
                EXPECT_EQ(s.channels, asf_stream_audio_channels(st)) << name;
                EXPECT_EQ(s.sample_rate, asf_stream_audio_samplerate(st)) << name;
                EXPECT_EQ(s.block_align, c.block_align) << name;
                // The record counts bytes and the accessor bits, hence the factor of 8.
                EXPECT_EQ(s.average_bytes_per_second * 8, asf_stream_bitrate(st)) << name;
            } else {
                EXPECT_EQ(s.width, asf_stream_video_width(st)) << name;
                EXPECT_EQ(s.height, asf_stream_video_height(st)) << name;
            }
        }
        EXPECT_EQ(xmedia_io_seek(f.io, 0, SEEK_CUR), pos) << name;
    }
}

}  // namespace
