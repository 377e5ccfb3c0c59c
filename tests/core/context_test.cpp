// Demuxer context life cycle and accessors.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstring>
#include <string>

#include "support/memory_io.h"
#include "support/streams.h"
#include "xmedia/alloc.h"

using fixture::push_stream;
using testing_io::MemoryIo;

namespace {

// The count runs on across the tests of the process, since fake_convert only adds to it. A test
// that reads it must set it to zero first.
int g_convert_calls = 0;

// The text shows only the length that was passed in, so a test can tell that the right length
// reached the converter. The static buffer is overwritten by the next call, so a result has to be
// compared before another conversion is made.
char *fake_convert(const void *, int len) {
    ++g_convert_calls;
    static char buf[32];
    std::snprintf(buf, sizeof buf, "converted:%d", len);
    return buf;
}

// The block comes from the library's own allocator because the context takes it over: asf_destroy
// releases what the tests hang into its fields. The bytes carry no terminating zero, so the length
// field set beside the pointer is the only bound.
void *block_of(int len) {
    void *b = asfkit::mem_alloc(static_cast<size_t>(len));
    std::memset(b, 'a', static_cast<size_t>(len));
    return b;
}

// The order of the members matters: ctx is created over mem's stream, so mem has to be constructed
// first. TearDown destroys the context while mem still exists.
class ContextTest : public ::testing::Test {
protected:
    MemoryIo mem{testing_io::Bytes(64, 0)};
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    void TearDown() override { asf_destroy(ctx); }
};

TEST(ContextCreate, NullStreamGivesNull) { EXPECT_EQ(asf_create(nullptr, fake_convert), nullptr); }

TEST(ContextCreate, AllocationFailureGivesNull) {
    MemoryIo mem;
    // Set after the stream is made, so that call 1 is the context's own allocation. The setting is
    // global and would reach into later tests, hence the return to 0 below.
    asfkit::test_fail_allocation_at(1);
    EXPECT_EQ(asf_create(mem.io(), nullptr), nullptr);
    asfkit::test_fail_allocation_at(0);
}

TEST_F(ContextTest, FreshContextReportsNothing) {
    EXPECT_EQ(ctx->io, mem.io());
    EXPECT_EQ(asf_stream_count(ctx), 0);
    EXPECT_EQ(asf_stream(ctx, 0), nullptr);
    EXPECT_EQ(asf_is_broadcast(ctx), 0);
    EXPECT_EQ(asf_is_streaming(ctx), 0);
    EXPECT_EQ(asf_preroll(ctx), 0);
    EXPECT_EQ(asf_duration(ctx), 0);
    EXPECT_EQ(asf_max_packet_size(ctx), 0);
    EXPECT_EQ(asf_has_playready(ctx), 0);
    EXPECT_EQ(asf_dataobject_offset(ctx), 0);
    // The offset is data_offset + data_size - 50, and with both fields still zero that leaves -50.
    EXPECT_EQ(asf_indexobject_offset(ctx), -50);
    EXPECT_EQ(ctx->packets_left, 0);
    // A value other than zero, so that the check below proves the accessor wrote the length even
    // though it returned null.
    int len = 7;
    EXPECT_EQ(asf_meta_title(ctx, &len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(asf_meta_has_title(ctx), 0);
    EXPECT_EQ(asf_meta_has_author(ctx), 0);
    EXPECT_EQ(asf_meta_has_copyright(ctx), 0);
    EXPECT_EQ(asf_meta_has_description(ctx), 0);
    EXPECT_STREQ(asf_meta_title_utf8(ctx), "");
    EXPECT_STREQ(asf_meta_copyright_utf8(ctx), "");
}

TEST_F(ContextTest, StreamingSwitch) {
    EXPECT_EQ(asf_set_streaming(ctx, 1), ctx);
    EXPECT_EQ(asf_is_streaming(ctx), 1);
}

TEST_F(ContextTest, StreamsByListPosition) {
    asf_stream_t *s1 = push_stream(ctx, 1, 1);
    asf_stream_t *s2 = push_stream(ctx, 2, 2);
    asf_stream_t *s3 = push_stream(ctx, 3, 1);
    // Position 0 is the stream pushed last: the list grows at its head, so positions run against
    // the order of creation. Positions outside 0 to 2 give null.
    EXPECT_EQ(asf_stream(ctx, 0), s3);
    EXPECT_EQ(asf_stream(ctx, 1), s2);
    EXPECT_EQ(asf_stream(ctx, 2), s1);
    EXPECT_EQ(asf_stream(ctx, 3), nullptr);
    EXPECT_EQ(asf_stream(ctx, -1), nullptr);
    EXPECT_EQ(asf_stream_id(s2), 2);
    EXPECT_EQ(asf_stream_type(s2), 2);
}

// The play duration is divided by 10000 before the preroll is taken off: 100000000 / 10000 - 3000
// = 7000. A preroll longer than the play duration gives a negative result, which is not clamped to
// zero.
TEST_F(ContextTest, DurationIsPlayDurationWithoutPreroll) {
    struct {
        int64_t play_duration, preroll, expected;
    } cases[] = {
        {100000000, 3000, 7000},
        {0, 3000, -3000},
        {-1, 0, static_cast<int64_t>(UINT64_MAX / 10000)},  // unsigned division
    };
    for (auto &c : cases) {
        ctx->play_duration = c.play_duration;
        ctx->preroll = c.preroll;
        EXPECT_EQ(asf_duration(ctx), c.expected);
    }
}

TEST_F(ContextTest, IndexObjectOffsetIsBehindTheDataObject) {
    ctx->data_offset = 5050;
    ctx->data_size = 1000050;
    // 5050 + 1000050 - 50: the 50 bytes counted in data_size lie before data_offset, so they are
    // taken off again.
    EXPECT_EQ(asf_indexobject_offset(ctx), 1005050);
}

TEST_F(ContextTest, CopyrightUtf8DiffersFromTheOthersWithoutConverter) {
    ctx->title = block_of(10);
    ctx->title_len = 10;
    ctx->copyright = block_of(10);
    ctx->copyright_len = 10;
    EXPECT_STREQ(asf_meta_title_utf8(ctx), "");
    EXPECT_EQ(asf_meta_copyright_utf8(ctx), nullptr);
    EXPECT_EQ(asf_meta_has_copyright(ctx), 1);
    ctx->utf8_convert = fake_convert;
    EXPECT_STREQ(asf_meta_title_utf8(ctx), "converted:10");
    EXPECT_STREQ(asf_meta_copyright_utf8(ctx), "converted:10");
}

TEST_F(ContextTest, NegativeLengthIsAbsentAndNotConverted) {
    ctx->utf8_convert = fake_convert;
    ctx->title_len = -1;
    ctx->author_len = 0;
    // Earlier tests may have run the converter, and the check below wants the calls of this test
    // alone.
    g_convert_calls = 0;
    EXPECT_EQ(asf_meta_has_title(ctx), 0);
    EXPECT_STREQ(asf_meta_title_utf8(ctx), "");
    EXPECT_STREQ(asf_meta_author_utf8(ctx), "");
    EXPECT_STREQ(asf_meta_description_utf8(ctx), "");
    EXPECT_EQ(g_convert_calls, 0);
    EXPECT_EQ(asf_meta_title_utf8(ctx), asf_meta_author_utf8(ctx)) << "one shared empty string";
}

TEST_F(ContextTest, StreamAccessors) {
    asf_stream_t *st = push_stream(ctx, 5, 1);
    st->info.codec.sample_rate = 44100;
    st->info.codec.channels = 2;
    st->info.codec.bits_per_sample = 16;
    st->info.codec.bit_rate = 128000;
    st->info.codec.codec_id = 27;
    st->mutex_index = 3;
    st->info.decoder_info_size = 18;
    ctx->max_packet_size = 3200;
    EXPECT_EQ(asf_stream_audio_samplerate(st), 44100);
    // Both accessors return the same field, so for an audio stream the frame rate accessor gives
    // the sample rate.
    EXPECT_EQ(asf_stream_video_fps(st), asf_stream_audio_samplerate(st));
    EXPECT_EQ(asf_stream_audio_channels(st), 2);
    EXPECT_EQ(asf_stream_audio_bits(st), 16);
    EXPECT_EQ(asf_stream_bitrate(st), 128000);
    EXPECT_EQ(asf_stream_codec(st), 27);
    EXPECT_EQ(asf_stream_mutex_index(st), 3);
    int size = 0;
    // The size is reported from its own field even when no block is attached, so a caller has to
    // test the pointer and not the size.
    EXPECT_EQ(asf_stream_decoderinfo(st, &size), nullptr);
    EXPECT_EQ(size, 18);
    EXPECT_EQ(asf_stream_buffer_size(st, ctx), 3200) << "no Extended Stream Properties";
    st->has_ext_props = 1;
    st->max_object_size = 777;
    EXPECT_EQ(asf_stream_buffer_size(st, ctx), 777);
}

TEST_F(ContextTest, ResetDropsObjectsUnderAssembly) {
    asf_stream_t *a = push_stream(ctx, 1, 1);
    asf_stream_t *b = push_stream(ctx, 2, 2);
    // This packet has no other holder, so the reset has to free it; otherwise the sanitizer build
    // reports a leak.
    a->packet = xmedia_packet_new(0, 10);
    xmedia_packet_t *shared = xmedia_packet_new(0, 10);
    b->packet = asf_packet_ref(shared);  // a second holder sees the reference go
    a->object_number = b->object_number = 9;
    a->object_left = b->object_left = 4;
    ctx->payloads_left = 3;
    ctx->packet_left = 100;
    ctx->packet_used = 5;
    ctx->object_offset = 8;
    asf_reset(ctx);
    // A reset leaves -1 here, whereas a fresh context starts with 0, so the two states can be told
    // apart.
    EXPECT_EQ(ctx->packets_left, -1);
    EXPECT_EQ(ctx->payloads_left, 0);
    EXPECT_EQ(ctx->packet_left, 0u);
    EXPECT_EQ(ctx->packet_used, 0);
    EXPECT_EQ(ctx->object_offset, 0u);
    for (asf_stream_t *st : {a, b}) {
        EXPECT_EQ(st->packet, nullptr);
        EXPECT_EQ(st->object_number, 0);
        EXPECT_EQ(st->object_left, 0);
    }
    // The count was 2 after asf_packet_ref. The stream's reference is gone and this test's own
    // remains to be given back.
    EXPECT_EQ(shared->refcount, 1);
    asf_packet_unref(shared);
}

TEST(ContextDestroy, ReleasesOwnedBlocksAndLeavesTheStream) {
    MemoryIo mem(testing_io::Bytes(8, 7));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    asf_stream_t *st = push_stream(ctx, 1, 2);
    st->info.codec.extradata = static_cast<uint8_t *>(block_of(3));
    st->info.decoder_info = block_of(4);
    st->index = static_cast<uint32_t *>(block_of(8));
    st->packet = xmedia_packet_new(0, 5);
    ctx->title = block_of(2);
    ctx->description = block_of(2);
    ctx->replicated_heap = block_of(40);
    asf_destroy(ctx);  // leaks would fail the sanitizer build
    asf_destroy(nullptr);
    // The first byte can still be read after the context is gone: the stream belongs to the
    // caller, and asf_destroy neither closes nor frees it.
    EXPECT_EQ(xmedia_io_byte(mem.io()), 7);
}

}  // namespace
