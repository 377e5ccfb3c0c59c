// WAVE and bitmap format readers: fields, the size rules, bytes consumed.
#include <gtest/gtest.h>

#include <asfkit/xmedia.h>

#include "support/asf_writer.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "xmedia/alloc.h"
#include "xmedia/format_readers.h"

using fixture::Bytes;
using fixture::Writer;
using testing_io::MemoryIo;

namespace {

// Reads with the given size from a stream holding `bytes` and then 64
// bytes of 0xEE, so that reading further than the structure shows.
struct ReadResult {
    // Value-initialised, so extradata starts out null for the destructor and a field the reader
    // leaves alone reads as 0.
    xmedia_codec_t codec{};
    int64_t consumed = 0;
    Bytes extradata;
    // The reader allocates extradata and this struct owns it. Results are passed by pointer,
    // because the destructor of a copy would free the same block a second time.
    ~ReadResult() { asfkit::mem_free(codec.extradata); }
};

void read_wav(const Bytes &bytes, int size, ReadResult *r) {
    MemoryIo mem(fixture::cat({bytes, Bytes(64, 0xEE)}));
    EXPECT_EQ(xmedia_read_wav_header(mem.io(), &r->codec, size), 1);
    // The position is taken right after the call, so it counts the bytes the reader read or
    // skipped from the start of the stream.
    r->consumed = mem.pos();
    // Without extra data the vector stays empty and compares equal to {} in the case tables.
    if (r->codec.extradata != nullptr)
        r->extradata.assign(r->codec.extradata, r->codec.extradata + r->codec.extradata_size);
}

void read_bmi(const Bytes &bytes, int size, ReadResult *r) {
    MemoryIo mem(fixture::cat({bytes, Bytes(64, 0xEE)}));
    EXPECT_EQ(xmedia_read_bmi_header(mem.io(), &r->codec, size), 1);
    r->consumed = mem.pos();
    if (r->codec.extradata != nullptr)
        r->extradata.assign(r->codec.extradata, r->codec.extradata + r->codec.extradata_size);
}

// The fields add up to 16 bytes: 2 + 2 + 4 + 4 + 2 + 2. The byte rate is 44100 * 2 channels * 2
// bytes = 176400. Changing bits leaves the rate and the block alignment at their 16-bit values.
Bytes pcm16(uint16_t bits = 16) {
    return Writer().u16(0x0001).u16(2).u32(44100).u32(176400).u16(4).u16(bits);
}

TEST(WavReader, SixteenBytePcm) {
    ReadResult r;
    read_wav(pcm16(), 16, &r);
    EXPECT_EQ(r.codec.type, 1);
    EXPECT_EQ(r.codec.codec_id, 4);
    EXPECT_EQ(r.codec.codec_tag, 1u);
    EXPECT_EQ(r.codec.channels, 2);
    EXPECT_EQ(r.codec.sample_rate, 44100);
    // The header stores bytes per second, the codec holds bits: 176400 * 8 = 1411200.
    EXPECT_EQ(r.codec.bit_rate, 1411200);
    EXPECT_EQ(r.codec.block_align, 4);
    EXPECT_EQ(r.codec.bits_per_sample, 16);
    EXPECT_EQ(r.codec.extradata, nullptr);
    EXPECT_EQ(r.codec.extradata_size, 0);
    EXPECT_EQ(r.consumed, 16);
}

// Tag 0x0001 alone looks up as id 4; the reader turns that into 9 when the sample size is 8 bits.
TEST(WavReader, EightBitPcmIsCodecNine) {
    ReadResult eight;
    read_wav(pcm16(8), 16, &eight);
    EXPECT_EQ(eight.codec.codec_id, 9);
    // The 14-byte form has no bits field: 8 bits, and nothing more is read.
    ReadResult short_form;
    // The bytes still hold a bits field of 16, so a result of 8 can come only from the size of 14.
    read_wav(pcm16(16), 14, &short_form);
    EXPECT_EQ(short_form.codec.bits_per_sample, 8);
    EXPECT_EQ(short_form.codec.codec_id, 9);
    EXPECT_EQ(short_form.consumed, 14);
}

// A size above 16 makes the reader take cbSize, after which size - 18 bytes of room remain. The
// smaller of cbSize and room becomes extra data, and the rest of the room is skipped: size 30
// leaves 12, so cbSize 10 keeps 10 and skips 2. Size 17 leaves -1, which counts as none, yet both
// bytes of cbSize are consumed and the position is 18. Sizes 15, 10 and -3 read the full 16 bytes;
// of the sizes tested, 14 alone drops the bits field.
TEST(WavReader, ExtraDataAndBytesConsumed) {
    Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        const char *what;
        Bytes bytes;
        int size;
        int extradata_size;
        Bytes extradata;
        int64_t consumed;
    } cases[] = {
        {"18 bytes, cbSize 10: no room", Writer().bytes(pcm16()).u16(10), 18, 0, {}, 18},
        {"30 bytes, cbSize 10: 2 left skipped", Writer().bytes(pcm16()).u16(10).bytes(twelve), 30, 10, ten, 30},
        {"30 bytes, cbSize 20: clipped to 12", Writer().bytes(pcm16()).u16(20).bytes(twelve), 30, 12, twelve, 30},
        {"30 bytes, cbSize 0", Writer().bytes(pcm16()).u16(0).bytes(twelve), 30, 0, {}, 30},
        {"17 bytes, cbSize 0", Writer().bytes(pcm16()).u16(0), 17, 0, {}, 18},
        {"17 bytes, cbSize 5: negative room", Writer().bytes(pcm16()).u16(5), 17, 0, {}, 18},
        {"15 bytes", pcm16(), 15, 0, {}, 16},
        {"10 bytes", pcm16(), 10, 0, {}, 16},
        {"negative size", pcm16(), -3, 0, {}, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r;
        read_wav(c.bytes, c.size, &r);
        EXPECT_EQ(r.codec.extradata_size, c.extradata_size);
        EXPECT_EQ(r.extradata, c.extradata);
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

TEST(WavReader, ShortReadLeavesMinusOne) {
    ReadResult r;
    // Only four bytes, and no 0xEE tail as in read_wav, since the padding would fill the missing
    // fields. The tag and channels are complete, and the sample rate is the first field to run
    // out.
    MemoryIo mem(Writer().u16(0x0161).u16(2));
    xmedia_read_wav_header(mem.io(), &r.codec, 18);
    EXPECT_EQ(r.codec.codec_id, 27);
    EXPECT_EQ(r.codec.channels, 2);
    EXPECT_EQ(r.codec.sample_rate, -1);
    EXPECT_EQ(r.codec.extradata_size, 0);
    EXPECT_EQ(mem.io()->error, 1);
}

TEST(WavReader, ExtraDataAllocationFailureSkipsItsBytes) {
    ReadResult r;
    MemoryIo mem(fixture::cat({Writer().bytes(pcm16()).u16(10).zeros(12), Bytes(8, 0xEE)}));
    // Armed just before the call and cleared with 0 straight after, so that later allocations are
    // not hit.
    asfkit::test_fail_allocation_at(1);
    EXPECT_FALSE(asfkit::read_wav_header(mem.io(), &r.codec, 30));
    asfkit::test_fail_allocation_at(0);
    EXPECT_EQ(r.codec.extradata, nullptr);
    EXPECT_EQ(r.codec.extradata_size, 0);
    // 16 + 2 + 12 = 30: the ten bytes that could not be stored and the two left over are both
    // passed, so the caller finds the stream where a successful read would leave it.
    EXPECT_EQ(mem.pos(), 30);
}

TEST(BitmapReader, FieldsAndExtraData) {
    fixture::Bitmap b;
    b.width = 176;
    b.height = -144;  // top-down: signed as stored
    b.bits = 24;
    b.fourcc = "WMV3";
    b.extra = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    ReadResult r;
    // 40 bytes of fixed fields plus the 10 of extra give the size of 50.
    read_bmi(fixture::bitmap_header(b), 50, &r);
    EXPECT_EQ(r.codec.type, 2);
    EXPECT_EQ(r.codec.codec_id, 45);
    // The tag keeps the stored byte order, 'W' (0x57) lowest and '3' (0x33) highest.
    EXPECT_EQ(r.codec.codec_tag, 0x33564D57u);
    EXPECT_EQ(r.codec.width, 176);
    EXPECT_EQ(r.codec.height, -144);
    EXPECT_EQ(r.codec.bits_per_sample, 24);
    EXPECT_EQ(r.extradata, b.extra);
    EXPECT_EQ(r.consumed, 50);
    EXPECT_EQ(r.codec.sample_rate, 0);  // not set by this reader
}

// Extra data is what the size has beyond 40. Smaller and negative sizes give none, and the 40
// fixed bytes are still read in full.
TEST(BitmapReader, SizesWithoutExtraData) {
    struct Case {
        int size;
        int64_t consumed;
    } cases[] = {{40, 40}, {39, 40}, {0, 40}, {-5, 40}};
    for (const Case &c : cases) {
        ReadResult r;
        read_bmi(fixture::bitmap_header(fixture::Bitmap()), c.size, &r);
        EXPECT_EQ(r.codec.extradata, nullptr) << c.size;
        EXPECT_EQ(r.codec.extradata_size, 0) << c.size;
        EXPECT_EQ(r.consumed, c.consumed) << c.size;
        EXPECT_EQ(r.codec.type, 2);
    }
}

// The size of 60 is 40 + 20. The failed allocation costs only the extra data: codec_id is still
// set, here from the FourCC the fixture has by default, and the position ends after the 20 bytes.
TEST(BitmapReader, ExtraDataAllocationFailureSkipsItsBytes) {
    ReadResult r;
    fixture::Bitmap b;
    b.extra = Bytes(20, 1);
    MemoryIo mem(fixture::bitmap_header(b));
    asfkit::test_fail_allocation_at(1);
    EXPECT_FALSE(asfkit::read_bmi_header(mem.io(), &r.codec, 60));
    asfkit::test_fail_allocation_at(0);
    EXPECT_EQ(r.codec.extradata, nullptr);
    EXPECT_EQ(r.codec.extradata_size, 0);
    EXPECT_EQ(r.codec.codec_id, 45);
    EXPECT_EQ(mem.pos(), 60);
}

}  // namespace
