// Stream Properties, Content Description, Extended Stream Properties and the
// objects read through for their shape.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/asf_writer.h"
#include "support/header_objects.h"
#include "xmedia/alloc.h"

using namespace fixture;

namespace {

// The 3200 set here is what asf_stream_buffer_size falls back to for a stream without Extended
// Stream Properties, so the tests that expect a buffer of 3200 depend on it.
Bytes fp() {
    FileProps p;
    p.max_packet_size = 3200;
    return file_properties(p);
}

// A null block or a length of 0 or less gives empty Bytes, so an absent block compares equal to an
// expected empty one. Tests that must tell the two apart check the pointer or the length as well.
Bytes block_bytes(const void *p, int n) {
    const auto *b = static_cast<const uint8_t *>(p);
    return n > 0 && b != nullptr ? Bytes(b, b + n) : Bytes();
}

// A metadata block and its length, read in that order.
Bytes meta_bytes(void *(*accessor)(asf_context_t *, int *), asf_context_t *ctx, int *len) {
    // The call must finish before *len is read. Nested in the argument list below, the order of
    // the two would be unspecified and a stale length could be used.
    void *block = accessor(ctx, len);
    return block_bytes(block, *len);
}

// Entries 0..n-1 of a slot.
std::vector<int> slot_ids(asf_context_t *ctx, int slot, int n) {
    // n is not checked against the width of the table row, so callers keep it within the 256
    // entries of a slot.
    return std::vector<int>(ctx->ext_ids[slot], ctx->ext_ids[slot] + n);
}
// Runs parallel to slot_ids: entry i here is the data size of the system whose identifier is entry
// i there.
std::vector<int> slot_sizes(asf_context_t *ctx, int slot, int n) {
    return std::vector<int>(ctx->ext_sizes[slot], ctx->ext_sizes[slot] + n);
}

// row picks a GUID known to the library. A system the library does not know is built by hand from
// a GUID string instead, as in SystemsKnownUnknownAndSizes.
ExtSystem system_of(int row, uint16_t data_size, Bytes info = {}) {
    ExtSystem s;
    s.id = guid_bytes(row);
    s.data_size = data_size;
    s.info = std::move(info);
    return s;
}

// number is a plain int so that a test can also name a stream number above 127, such as 300.
ExtStreamProps esp(int number, uint32_t max_object_size, std::vector<ExtSystem> systems = {}) {
    ExtStreamProps e;
    e.number = number;
    e.max_object_size = max_object_size;
    e.systems = std::move(systems);
    return e;
}

TEST(StreamProperties, StreamsEnterAtTheHead) {
    Parsed p(header_file({fp(), audio_stream(1), video_stream(2)}));
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(asf_stream_count(p.ctx), 2);
    // Stream 1 is declared first and stream 2 is then put in front of it, so position 0 is stream
    // 2. Every position used with p.stream() in these tests counts from the latest declaration.
    EXPECT_EQ(asf_stream_id(p.stream(0)), 2);
    EXPECT_EQ(asf_stream_id(p.stream(1)), 1);
    EXPECT_EQ(p.stream(0)->object_number, -1);
}

TEST(StreamProperties, AudioStream) {
    Wave w;
    w.extra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Kept to compare with the decoder info, which must be the whole format structure, while
    // extradata must hold just the ten extra bytes.
    Bytes tsd = wave_format(w);
    Parsed p(header_file({fp(), audio_stream(5, w)}));
    ASSERT_EQ(p.result, 0);
    asf_stream_t *st = p.stream(0);
    EXPECT_EQ(asf_stream_id(st), 5);
    EXPECT_EQ(asf_stream_type(st), 1);
    EXPECT_EQ(asf_stream_codec(st), 27);
    EXPECT_EQ(asf_stream_audio_channels(st), 2);
    EXPECT_EQ(asf_stream_audio_samplerate(st), 44100);
    EXPECT_EQ(asf_stream_bitrate(st), 96000);
    EXPECT_EQ(st->info.codec.block_align, 557);
    EXPECT_EQ(block_bytes(st->info.codec.extradata, st->info.codec.extradata_size), w.extra);
    int size = 0;
    void *info = asf_stream_decoderinfo(st, &size);
    EXPECT_EQ(block_bytes(info, size), tsd);  // the whole Type-Specific Data, read twice
    EXPECT_TRUE(std::memcmp(st->stream_type.bytes, guid_bytes(ASF_Audio_Media).data(), 16) == 0);
    EXPECT_EQ(asf_stream_buffer_size(st, p.ctx), 3200);  // no Extended Stream Properties
}

TEST(StreamProperties, AudioSpreadValues) {
    struct Case {
        uint8_t span;
        uint16_t packet, chunk;
        int want_span;
    } cases[] = {
        {8, 800, 100, 8}, {8, 800, 0, 1}, {8, 150, 100, 1}, {8, 200, 100, 8}, {0, 800, 100, 0}, {1, 800, 100, 1},
    };
    // The span survives only where a packet holds at least two whole chunks: 200 / 100 = 2 keeps
    // 8, but 150 / 100 = 1 drops it to 1. A chunk of 0 must also give 1 without being divided by.
    // Spans of 0 and 1 stay as they are, and the packet and chunk sizes are recorded unchanged in
    // each case.
    for (const Case &c : cases) {
        Spread s;
        s.span = c.span;
        s.packet_length = c.packet;
        s.chunk_length = c.chunk;
        s.silence_length = 3;
        Parsed p(header_file({fp(), spread_audio_stream(1, s), audio_stream(2)}));
        ASSERT_EQ(p.result, 0);
        // The plain stream 2 was declared later and took the head, so the spread stream is at
        // position 1.
        asf_stream_t *st = p.stream(1);
        EXPECT_EQ(st->ds_span, c.want_span) << int(c.span) << " " << c.packet << " " << c.chunk;
        EXPECT_EQ(st->ds_packet_size, c.packet);
        EXPECT_EQ(st->ds_chunk_size, c.chunk);
    }
}

// The object carries complete spread data, with a span of 8, but its error correction type says
// there is none. The type decides: the three values stay at 1 instead of becoming 8, 800 and 100.
TEST(StreamProperties, ErrorCorrectionDataIsReadOnlyForAudioSpread) {
    Spread s;
    s.span = 8;
    s.packet_length = 800;
    s.chunk_length = 100;
    StreamProps sp;
    sp.error_correction_row = ASF_No_Error_Correction;
    sp.type_specific = wave_format(Wave());
    sp.error_correction = audio_spread(s);
    Parsed p(header_file({fp(), stream_properties(sp)}));
    ASSERT_EQ(p.result, 0);
    asf_stream_t *st = p.stream(0);
    EXPECT_EQ(st->ds_span, 1);
    EXPECT_EQ(st->ds_packet_size, 1);
    EXPECT_EQ(st->ds_chunk_size, 1);
}

TEST(StreamProperties, SilenceLongerThanTheObjectFails) {
    Spread s;
    s.span = 8;
    s.packet_length = 800;
    s.chunk_length = 100;
    s.silence_length = 4;
    StreamProps sp;
    sp.error_correction_row = ASF_Audio_Spread;
    sp.type_specific = wave_format(Wave());
    Bytes ec = audio_spread(s);
    // The span, packet, chunk and silence length are all present and would be valid. Only the
    // silence itself is cut, from the 4 bytes declared to 2, so the failure comes after the values
    // have been read.
    sp.error_correction = Bytes(ec.begin(), ec.end() - 2);  // two silence bytes missing
    Parsed p(header_file({fp(), stream_properties(sp)}));
    EXPECT_EQ(p.result, 1);
    ASSERT_EQ(asf_stream_count(p.ctx), 1);  // the record of a failing object stays
    EXPECT_EQ(p.stream(0)->ds_span, 1);     // and is not spread on values it could not finish
}

TEST(StreamProperties, VideoStream) {
    Bitmap b;
    b.width = 176;
    b.height = 144;
    b.fourcc = "WMV2";
    b.extra = {0x4F, 0x10, 0x20, 0x30};
    Parsed p(header_file({fp(), video_stream(1, b)}));
    ASSERT_EQ(p.result, 0);
    asf_stream_t *st = p.stream(0);
    EXPECT_EQ(asf_stream_type(st), 2);
    EXPECT_EQ(asf_stream_codec(st), 44);
    // The four characters read as a little-endian number: 'W' 0x57 is the lowest byte, then 'M'
    // 0x4D, 'V' 0x56 and '2' 0x32.
    EXPECT_EQ(st->info.codec.codec_tag, 0x32564D57u);
    EXPECT_EQ(asf_stream_video_width(st), 176);  // the bitmap's, not the encoded image's
    EXPECT_EQ(asf_stream_video_height(st), 144);
    EXPECT_EQ(asf_stream_audio_bits(st), 24);
    EXPECT_EQ(asf_stream_video_fps(st), 0);
    EXPECT_EQ(block_bytes(st->info.codec.extradata, st->info.codec.extradata_size), b.extra);
    int size = 0;
    asf_stream_decoderinfo(st, &size);
    // 11 bytes of video fields ahead of the bitmap header, the 40-byte header and the 4 extra
    // bytes: 55, so the decoder info covers more than extradata does.
    EXPECT_EQ(size, 11 + 40 + 4);
    EXPECT_EQ(asf_stream_mutex_index(st), 0);
}

// These streams parse and keep their Type-Specific Data, but no codec parameters are filled in:
// type, codec and width stay 0. A caller must therefore not take a type of 0 as a sign that the
// decoder info is missing.
TEST(StreamProperties, StreamsWithoutCodecParameters) {
    Bytes no_format = video_type_specific({}, 0);
    StreamProps video;
    video.type_row = ASF_Video_Media;
    video.type_specific = no_format;
    Bytes command_data = {1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char *what;
        Bytes object;
        Bytes decoder_info;
    } cases[] = {
        {"video with Format Data Size 0", stream_properties(video), no_format},
        {"command stream", command_stream(1, command_data), command_data},
        {"command stream without data", command_stream(1, {}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p(header_file({fp(), c.object}));
        ASSERT_EQ(p.result, 0);
        asf_stream_t *st = p.stream(0);
        EXPECT_EQ(asf_stream_type(st), 0);
        EXPECT_EQ(asf_stream_codec(st), 0);
        EXPECT_EQ(asf_stream_video_width(st), 0);
        // Starts at -1 so that the 0 expected for the command stream without data can only come
        // from the call.
        int size = -1;
        void *info = asf_stream_decoderinfo(st, &size);
        EXPECT_EQ(block_bytes(info, size), c.decoder_info);
        EXPECT_EQ(size, static_cast<int>(c.decoder_info.size()));
    }
}

// Four lengths that break in different ways: close to the largest signed 32-bit value, negative
// when taken as signed, one byte more than the 8 present, and an inner format size larger than its
// object. The allocation count shows that no block is requested for a length before it has been
// checked.
TEST(StreamProperties, LengthsThatDoNotFitFailBeforeAllocating) {
    StreamProps huge;
    huge.type_row = ASF_Command_Media;
    huge.type_specific = Bytes(8, 0);
    huge.type_specific_length = 0x7FFFFFF0;
    StreamProps negative = huge;
    negative.type_specific_length = 0x80000000;
    StreamProps one_too_many = huge;
    one_too_many.type_specific_length = 9;
    StreamProps format = huge;  // Format Data Size beyond the object
    format.type_row = ASF_Video_Media;
    format.type_specific = video_type_specific(bitmap_header(Bitmap()), 0xFFFF);
    // Undoes the length copied from huge, so that the object states its real Type-Specific Data
    // Length and only the inner format size is wrong.
    format.type_specific_length = -1;
    for (const StreamProps &sp : {huge, negative, one_too_many, format}) {
        testing_io::MemoryIo mem(header_file({fp(), stream_properties(sp)}));
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        // Placed after asf_create so that the context's own allocations are not counted. With 0 no
        // allocation is made to fail.
        asfkit::test_fail_allocation_at(0);
        int64_t size = 0;
        EXPECT_EQ(asf_parseheader_only(ctx, &size), 1);
        // The stream record and, for the video, its Type-Specific Data copy.
        EXPECT_EQ(asfkit::test_allocation_count(), sp.type_row == ASF_Video_Media ? 2 : 1);
        ASSERT_EQ(asf_stream_count(ctx), 1);
        int info_size = -1;
        // The video is left out because its Type-Specific Data was copied before the bad format
        // size was met, so its block exists.
        if (sp.type_row != ASF_Video_Media) {
            EXPECT_EQ(asf_stream_decoderinfo(asf_stream(ctx, 0), &info_size), nullptr);
            EXPECT_EQ(info_size, 0);
        }
        asf_destroy(ctx);
    }
}

// On a stream that cannot tell its length, Type-Specific Data beyond 1 MiB
// is read into a block that grows (1, 2, then 3 MiB here) as the bytes
// arrive. Each allocation failed in turn: the parse either fails or holds
// the whole data, never a block shorter than the length it records.
TEST(StreamProperties, GrowingTypeSpecificDataSurvivesEachFailedGrowth) {
    StreamProps sp;
    sp.type_row = ASF_Command_Media;
    sp.type_specific = Bytes(3 << 20, 0);
    // Marks the start of each 4096-byte step with the step number cut to a byte: 1 at 4096, 2 at
    // 8192. With zeros alone, a zeroed block that was never filled would compare equal.
    for (size_t i = 0; i < sp.type_specific.size(); i += 4096) sp.type_specific[i] = static_cast<uint8_t>(i >> 12);
    const Bytes file = header_file({fp(), stream_properties(sp)});
    // The loop has no fixed end, because the number of allocations belongs to the parser. If a
    // full parse makes 4, rounds 1 to 4 each fail one of them, and in round 5 only 4 are made, so
    // nothing failed: the parse must succeed and the loop stops.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        testing_io::MemoryIo mem(file);
        // With a known length the parser could size the block at once, and the growing path would
        // not be exercised.
        mem.unknown_length = true;
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        ASSERT_NE(ctx, nullptr);
        asfkit::test_fail_allocation_at(n);
        int64_t size = 0;
        const int r = asf_parseheader_only(ctx, &size);
        // Read before the next call, which restarts the count. That call also ends the injected
        // failure, so nothing after the parse is hit by it.
        const long made = asfkit::test_allocation_count();
        asfkit::test_fail_allocation_at(0);
        // Success is allowed even in a round where an allocation failed, but then the data must be
        // complete.
        if (r == 0) {
            int info_size = -1;
            void *info = asf_stream_decoderinfo(asf_stream(ctx, 0), &info_size);
            EXPECT_EQ(block_bytes(info, info_size), sp.type_specific);
        }
        asf_destroy(ctx);
        if (made < n) {
            EXPECT_EQ(r, 0);
            break;
        }
    }
}

TEST(StreamProperties, FormatReaderThatOverreadsItsObjectFails) {
    // A Type-Specific Data Length of 10: the WAVE reader still reads 16.
    StreamProps sp;
    Bytes wave = wave_format(Wave());
    sp.type_specific = Bytes(wave.begin(), wave.begin() + 10);
    Parsed p(header_file({fp(), stream_properties(sp)}));
    EXPECT_EQ(p.result, 1);
    // With room behind it inside the object, the same data parses.
    sp.error_correction = Bytes(6, 0);
    // The reader takes 16 bytes from a length of 10, and the 6 bytes of error correction data now
    // cover the excess: 10 + 6 = 16. What counts is the end of the object, not the declared
    // Type-Specific Data Length.
    Parsed q(header_file({fp(), stream_properties(sp)}));
    EXPECT_EQ(q.result, 0);
}

TEST(ContentDescription, LengthsTenZeroZeroFourSix) {
    ContentDesc cd;
    // Four characters and the NUL are 5 UTF-16 units of 2 bytes each. In the same way "D" takes
    // the 4 bytes expected below.
    cd.title = Writer().utf16("Titl");  // 10 bytes with its NUL
    cd.description = Writer().utf16("D");
    cd.rating = Bytes(6, 0x52);
    Parsed p(header_file({fp(), content_description(cd), audio_stream(1)}), asf_utf16le_to_utf8);
    ASSERT_EQ(p.result, 0);
    // An odd starting value, so that an accessor that leaves the length alone is noticed.
    int len = -5;
    EXPECT_EQ(meta_bytes(asf_meta_title, p.ctx, &len), cd.title);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(asf_meta_author(p.ctx, &len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(asf_meta_copyright(p.ctx, &len), nullptr);
    EXPECT_EQ(meta_bytes(asf_meta_description, p.ctx, &len), cd.description);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(asf_meta_has_title(p.ctx), 1);
    EXPECT_EQ(asf_meta_has_author(p.ctx), 0);
    char *title = asf_meta_title_utf8(p.ctx);
    EXPECT_STREQ(title, "Titl");
    // The UTF-8 string is a new block that belongs to the caller, unlike the raw blocks, which
    // stay with the context.
    free(title);
    EXPECT_EQ(asf_stream_count(p.ctx), 1);  // the 6 rating bytes were skipped
}

TEST(ContentDescription, StringLongerThanTheObjectFailsWithoutABlock) {
    ContentDesc cd;
    cd.title = Writer().utf16("Ti");
    cd.author = Writer().utf16("Au");
    // The stated lengths replace the real ones: 6 is right for "Ti" and its NUL, while the author
    // claims 60000 where 6 bytes follow. The title, read before the failure, must remain
    // available.
    cd.lengths = {6, 60000, 0, 0, 0};
    Parsed p(header_file({fp(), content_description(cd)}));
    EXPECT_EQ(p.result, 1);
    int len = -5;
    EXPECT_EQ(meta_bytes(asf_meta_title, p.ctx, &len), cd.title);
    EXPECT_EQ(asf_meta_author(p.ctx, &len), nullptr);
    EXPECT_EQ(len, 0);  // a length never stands without its block
    EXPECT_EQ(asf_meta_has_author(p.ctx), 0);
}

// The second object sets only a title and a description. The result is a replacement, not a merge:
// fields that it leaves out become absent instead of keeping the first object's strings.
TEST(ContentDescription, LaterObjectReplacesTheEarlier) {
    ContentDesc first;
    first.title = Writer().utf16("First");
    first.author = Writer().utf16("Someone");
    first.copyright = Writer().utf16("C1");
    ContentDesc second;
    second.title = Writer().utf16("Second");
    second.description = Writer().utf16("Desc");
    Parsed p(header_file({fp(), content_description(first), header_extension({content_description(second)})}));
    ASSERT_EQ(p.result, 0);
    int len = 0;
    EXPECT_EQ(meta_bytes(asf_meta_title, p.ctx, &len), second.title);
    EXPECT_EQ(meta_bytes(asf_meta_description, p.ctx, &len), second.description);
    // The earlier author and copyright went with their object (released:
    // the sanitizer build sees any block left behind).
    EXPECT_EQ(asf_meta_author(p.ctx, &len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(asf_meta_copyright(p.ctx, &len), nullptr);
}

TEST(ContentDescription, ObjectEndingInsideTheLengths) {
    Bytes cd = object(ASF_Content_Description_Object, Writer().u16(4).u16(2));
    Parsed p(header_file({fp(), cd}));
    EXPECT_EQ(p.result, 1);
    int len = 0;
    EXPECT_EQ(asf_meta_copyright(p.ctx, &len), nullptr);
    EXPECT_EQ(len, -1);  // the length field itself could not be read
    EXPECT_EQ(asf_meta_has_copyright(p.ctx), 0);
    EXPECT_EQ(asf_meta_title(p.ctx, &len), nullptr);
}

TEST(ExtendedStreamProperties, SlotIsThePositionOfTheNamedStream) {
    Parsed p(header_file({fp(), audio_stream(1), video_stream(2),
                          header_extension({ext_stream_props(esp(2, 9000, {system_of(ASF_Payload_Extension_System_Sample_Duration, 2)})),
                                            ext_stream_props(esp(1, 700, {system_of(ASF_Payload_Extension_System_Timecode, 14)}))})}));
    ASSERT_EQ(p.result, 0);
    asf_stream_t *s2 = p.stream(0), *s1 = p.stream(1);
    EXPECT_EQ(s2->has_ext_props, 1);
    EXPECT_EQ(s2->max_object_size, 9000);
    EXPECT_EQ(asf_stream_buffer_size(s2, p.ctx), 9000);
    EXPECT_EQ(asf_stream_buffer_size(s1, p.ctx), 700);
    // Identifier 61 is the sample duration and 57 the timecode. The 0 after it is an unused entry.
    EXPECT_EQ(slot_ids(p.ctx, 0, 2), (std::vector<int>{61, 0}));
    EXPECT_EQ(slot_sizes(p.ctx, 0, 1), (std::vector<int>{2}));
    EXPECT_EQ(slot_ids(p.ctx, 1, 2), (std::vector<int>{57, 0}));
    EXPECT_EQ(slot_sizes(p.ctx, 1, 1), (std::vector<int>{14}));
}

// An unknown system is not dropped: it keeps its place with identifier 0 and its size of 4, so the
// entries behind it stay aligned with the payload data. An identifier of 0 therefore does not by
// itself mark the end of a slot.
TEST(ExtendedStreamProperties, SystemsKnownUnknownAndSizes) {
    ExtStreamProps e = esp(1, 0,
                           {system_of(ASF_Payload_Extension_System_Sample_Duration, 2),
                            {guid_bytes("11111111-2222-3333-4444-555555555555"), 4, Bytes(3, 9)},
                            system_of(ASF_Payload_Extension_System_Encryption_Sample_ID, 8),
                            system_of(ASF_Payload_Extension_System_Content_Type, 0xFFFF),
                            system_of(ASF_Payload_Extension_System_File_Name, 0x0102)});
    e.names = {"Audio", "Ton"};
    Parsed p(header_file({fp(), audio_stream(1), header_extension({ext_stream_props(e)})}));
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(slot_ids(p.ctx, 0, 6), (std::vector<int>{61, 0, 62, 59, 58, 0}));
    // Sizes are cut to their low byte: 0xFFFF becomes 255 and 0x0102 becomes 2.
    EXPECT_EQ(slot_sizes(p.ctx, 0, 6), (std::vector<int>{2, 4, 8, 255, 2, 0}));
}

// Slots go by list position, and each new stream moves the others back by one, so the slots must
// move with them. In the mixed case stream 2 has its extension before it is declared, and stream 1
// gets its own while at the head. Streams 2 and 4 then push stream 1 to position 2, where its
// timecode must be found.
TEST(ExtendedStreamProperties, SlotsStayRightForEveryLayout) {
    ExtSystem a = system_of(ASF_Payload_Extension_System_Timecode, 14);
    ExtSystem b = system_of(ASF_Payload_Extension_System_Sample_Duration, 2);
    ExtSystem c = system_of(ASF_Payload_Extension_System_Pixel_Aspect_Ratio, 2);
    ExtStreamProps embedding = esp(3, 300, {c});
    // The Stream Properties Object of stream 3 sits inside the extension that describes it, so the
    // stream is declared while its extension is being read.
    embedding.tail = audio_stream(3);
    struct Case {
        const char *what;
        std::vector<Bytes> children;
        // Expected per list position (0 = head): number, first system, size.
        std::vector<std::vector<int>> want;
    } cases[] = {
        {"extension ahead of the streams",
         {fp(), header_extension({ext_stream_props(esp(1, 100, {a})), ext_stream_props(esp(2, 200, {b}))}),
          audio_stream(1), video_stream(2)},
         {{2, 61, 200}, {1, 57, 100}}},
        {"a stream declared after an extension of an earlier one",
         {fp(), audio_stream(1), header_extension({ext_stream_props(esp(1, 100, {a}))}), video_stream(2)},
         {{2, 0, 3200}, {1, 57, 100}}},
        {"stream embedded in its extension's tail",
         {fp(), audio_stream(1), header_extension({ext_stream_props(embedding)}), video_stream(2)},
         {{2, 0, 3200}, {3, 60, 300}, {1, 0, 3200}}},
        {"mixed",
         {fp(), header_extension({ext_stream_props(esp(2, 200, {b}))}), audio_stream(1),
          header_extension({ext_stream_props(esp(1, 100, {a}))}), video_stream(2), audio_stream(4)},
         {{4, 0, 3200}, {2, 61, 200}, {1, 57, 100}}},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        Parsed p(header_file(cs.children));
        ASSERT_EQ(p.result, 0);
        ASSERT_EQ(asf_stream_count(p.ctx), static_cast<int>(cs.want.size()));
        for (size_t pos = 0; pos < cs.want.size(); ++pos) {
            asf_stream_t *st = p.stream(static_cast<int>(pos));
            EXPECT_EQ(asf_stream_id(st), cs.want[pos][0]) << pos;
            EXPECT_EQ(p.ctx->ext_ids[pos][0], cs.want[pos][1]) << pos;
            // No stream here has more than one system, so anything in the second entry was left by
            // another stream.
            EXPECT_EQ(p.ctx->ext_ids[pos][1], 0) << pos;
            EXPECT_EQ(asf_stream_buffer_size(st, p.ctx), cs.want[pos][2]) << pos;
        }
    }
}

// The waiting extension for stream 9 must neither fail the parse nor attach itself to the stream
// that does arrive.
TEST(ExtendedStreamProperties, ExtensionOfAStreamThatNeverComes) {
    Parsed p(header_file({fp(), header_extension({ext_stream_props(esp(9, 100, {system_of(ASF_Payload_Extension_System_Timecode, 14)}))}),
                          audio_stream(1)}));
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.stream(0)->has_ext_props, 0);
    EXPECT_EQ(p.ctx->ext_ids[0][0], 0);
}

// Each Extended Stream Properties Object naming a stream not declared yet
// used to allocate a record of its own (over 500 bytes for an object of
// under 100), so a header of such objects made the walk allocate several
// times the file's size. Now a number keeps one record, written over by the
// later object as applying both in order would, and a number above 127
// keeps none.
TEST(ExtendedStreamProperties, ExtensionsOfStreamsNotYetDeclaredKeepOneRecordPerNumber) {
    ExtSystem a = system_of(ASF_Payload_Extension_System_Timecode, 14);
    ExtSystem b = system_of(ASF_Payload_Extension_System_Sample_Duration, 2);
    ExtSystem c = system_of(ASF_Payload_Extension_System_Content_Type, 3);
    ExtSystem d = system_of(ASF_Payload_Extension_System_Pixel_Aspect_Ratio, 4);
    // Parses a header with the given number of repeated extensions and returns the allocations
    // made. Equal counts for 200 repeats and 1 show that memory does not grow with the number of
    // such objects.
    auto allocations = [&](int repeats) {
        std::vector<Bytes> extensions;
        for (int i = 0; i < repeats; ++i) {
            extensions.push_back(ext_stream_props(esp(5, 100, {a, b, c})));
            extensions.push_back(ext_stream_props(esp(300, 100, {a})));
        }
        extensions.push_back(ext_stream_props(esp(5, 200, {d})));
        asfkit::test_fail_allocation_at(0);  // restarts the count
        Parsed p(header_file({fp(), header_extension(extensions), audio_stream(5)}));
        const long made = asfkit::test_allocation_count();
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(asf_stream_buffer_size(p.stream(0), p.ctx), 200);
        // The last object has one system and overwrites only the first entry, 57 with 60. Entries
        // 61 and 59 remain from the earlier object with three systems, and the buffer size is the
        // later 200.
        EXPECT_EQ(slot_ids(p.ctx, 0, 4), (std::vector<int>{60, 61, 59, 0}));
        EXPECT_EQ(slot_sizes(p.ctx, 0, 3), (std::vector<int>{4, 2, 3}));
        return made;
    };
    EXPECT_EQ(allocations(200), allocations(1));
}

TEST(ExtendedStreamProperties, TablesHoldEightSlotsOf256) {
    // Nine streams, each named by an extension behind them: the first
    // declared ends at position 8, beyond the table.
    std::vector<Bytes> children = {fp()};
    for (int n = 1; n <= 9; ++n) children.push_back(audio_stream(n));
    std::vector<Bytes> extensions;
    for (int n = 1; n <= 9; ++n)
        extensions.push_back(ext_stream_props(esp(n, 100u * n, {system_of(ASF_Payload_Extension_System_Timecode, static_cast<uint16_t>(n))})));
    // 300 systems for stream 9: the first 256 are kept.
    std::vector<ExtSystem> many(300, system_of(ASF_Payload_Extension_System_Sample_Duration, 2));
    // The last entry that fits gets its own system and size, so the checks on index 255 prove that
    // it was stored and not just filled like its neighbours.
    many[255] = system_of(ASF_Payload_Extension_System_File_Name, 7);
    extensions.push_back(ext_stream_props(esp(9, 900, many)));
    children.push_back(header_extension(extensions));
    Parsed p(header_file(children));
    ASSERT_EQ(p.result, 0);
    // Position pos holds stream 9 - pos, and each stream's system size equals its number: position
    // 1 gives 8, position 7 gives 2. Position 0 gives 2 instead of 9 because the later object for
    // stream 9 wrote over its first entry.
    for (int pos = 0; pos < 8; ++pos) EXPECT_EQ(p.ctx->ext_sizes[pos][0], pos == 0 ? 2 : 9 - pos) << pos;
    EXPECT_EQ(p.ctx->ext_ids[0][255], 58);
    EXPECT_EQ(p.ctx->ext_sizes[0][255], 7);
    EXPECT_EQ(asf_stream_buffer_size(p.stream(8), p.ctx), 100);  // recorded, just not its systems
}

TEST(ExtendedStreamProperties, CountsThatDoNotFitFail) {
    ExtStreamProps names = esp(1, 0);
    // Claims 5000 names with none behind the count. The other object claims two systems and holds
    // one, so both lists are tested for running past the object.
    names.name_count = 5000;
    ExtStreamProps systems = esp(1, 0, {system_of(ASF_Payload_Extension_System_Timecode, 14)});
    systems.system_count = 2;
    for (const ExtStreamProps &e : {names, systems}) {
        Parsed p(header_file({fp(), audio_stream(1), ext_stream_props(e)}));
        EXPECT_EQ(p.result, 1);
    }
}

// In the short cases the count is one more than the records present, such as 3 for two bitrates.
// The exact cases show that a list ending right at the end of its object is accepted.
TEST(MinorObjects, CountsLargerThanTheirRecordsFail) {
    struct Case {
        const char *what;
        Bytes object;
        int result;
    } cases[] = {
        {"bitrate, exact", stream_bitrate_properties({64000, 32000}), 0},
        {"bitrate, one record short", stream_bitrate_properties({64000, 32000}, 3), 1},
        {"bitrate, count 65535", stream_bitrate_properties({64000}, 65535), 1},
        {"mutual exclusion, exact", advanced_mutual_exclusion({1, 2}), 0},
        {"mutual exclusion, one short", advanced_mutual_exclusion({1, 2}, 3), 1},
        {"prioritization, exact", stream_prioritization({1, 2}), 0},
        {"prioritization, one short", stream_prioritization({1, 2}, 3), 1},
        {"codec list", object(ASF_Codec_List_Object, Bytes(16, 0)), 0},
        {"codec list without its reserved GUID", object(ASF_Codec_List_Object, Bytes(15, 0)), 1},
    };
    for (const Case &c : cases) {
        Parsed p(header_file({fp(), c.object, audio_stream(1)}));
        EXPECT_EQ(p.result, c.result) << c.what;
    }
}

TEST(MinorObjects, ProtectionSystemIdentifierAtAnyLevel) {
    for (bool inside : {false, true}) {
        Bytes marker = protection_system_identifier();
        Parsed p(header_file({fp(), inside ? header_extension({marker}) : marker}));
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(asf_has_playready(p.ctx), 1) << inside;
    }
    // The counterpart without the marker: the flag must come from the object and not be set by
    // default.
    Parsed none(header_file({fp()}));
    EXPECT_EQ(asf_has_playready(none.ctx), 0);
}

}  // namespace
