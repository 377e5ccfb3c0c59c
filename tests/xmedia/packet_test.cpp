// List items, media packets and the stream descriptor.
#include <gtest/gtest.h>

#include <asfkit/xmedia.h>

#include "xmedia/alloc.h"
#include "xmedia/packet_block.h"

namespace {

// Exercises list items, media packets and the stream descriptor through the calls a library user
// makes, plus the internal packet_grow. The two pointers below are overlaid on the memory just in
// front of an item's payload, which lets a test link items by hand and then walk them through the
// library. Packet tests follow one reference count from creation to release. Some of them schedule
// a failure in the allocator's global counter, so they set it back to 0 before going on.
struct Links {
    Links *next;
    Links *prev;
};

// Steps back by one Links from the payload, 16 bytes with 8-byte pointers. This holds only while
// the library keeps next and prev, in that order, directly before the payload.
Links *header_of(void *payload) { return reinterpret_cast<Links *>(payload) - 1; }

TEST(ListItems, FreshItemHasNoNeighbours) {
    void *a = xmedia_listitem_alloc(10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(xmedia_listitem_getnext(a), nullptr);
    EXPECT_EQ(xmedia_listitem_getprev(a), nullptr);
    xmedia_listitem_free(a);
}

TEST(ListItems, CallerLinkedHeadersNavigate) {
    void *a = xmedia_listitem_alloc(4);
    void *b = xmedia_listitem_alloc(4);
    header_of(a)->next = header_of(b);
    header_of(b)->prev = header_of(a);
    // The links hold header addresses, yet navigation must hand back payloads, hence the
    // comparison with b itself.
    EXPECT_EQ(xmedia_listitem_getnext(a), b);
    EXPECT_EQ(xmedia_listitem_getprev(b), a);
    EXPECT_EQ(xmedia_listitem_getprev(a), nullptr);
    xmedia_listitem_free(a);
    // The prev link of b still points at the header released just above, so this release must not
    // follow it.
    xmedia_listitem_free_lock(b);
}

TEST(ListItems, NullIsHarmless) {
    xmedia_listitem_free(nullptr);
    xmedia_listitem_free_lock(nullptr);
    EXPECT_EQ(xmedia_listitem_getnext(nullptr), nullptr);
    EXPECT_EQ(xmedia_listitem_getprev(nullptr), nullptr);
}

TEST(MediaPacket, Defaults) {
    xmedia_packet_t *p = xmedia_packet_new(77, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->refcount, 1);
    EXPECT_EQ(p->size, 100);
    EXPECT_EQ(p->pos, 0);
    EXPECT_EQ(p->pts, -1);
    EXPECT_EQ(p->dts, -1);
    EXPECT_EQ(p->key, 0);
    EXPECT_EQ(p->ext_data, nullptr);
    EXPECT_EQ(p->ext_size, 0);
    EXPECT_EQ(p->eot, 0);
    EXPECT_EQ(p->firstframe, 0);
    EXPECT_EQ(p->duration, -1);
    EXPECT_EQ(p->stream, nullptr);
    EXPECT_NE(xmedia_packet_data(p), nullptr);
    EXPECT_EQ(asf_packet_unref(p), 0);
}

TEST(MediaPacket, ReferenceCounting) {
    xmedia_packet_t *p = xmedia_packet_new(0, 8);
    EXPECT_EQ(asf_packet_ref(p), p);
    // The return value is the count that remains: 2 becomes 1 here, and the 0 below means the
    // packet is gone.
    EXPECT_EQ(asf_packet_unref(p), 1);
    p->data[7] = 1;  // still usable
    EXPECT_EQ(asf_packet_unref(p), 0);
    EXPECT_EQ(asf_packet_unref(nullptr), 0);
}

TEST(MediaPacket, SetInfoKeepsDataAndDts) {
    xmedia_packet_t *p = xmedia_packet_new(0, 100);
    uint8_t *data = p->data;
    // The arguments after the packet are pts, pos and size. Size drops from 100 to 10 while the
    // data pointer stays the same.
    EXPECT_EQ(xmedia_packet_set_info(p, 40, 512, 10), p);
    EXPECT_EQ(p->pts, 40);
    EXPECT_EQ(p->pos, 512);
    EXPECT_EQ(p->size, 10);
    EXPECT_EQ(p->dts, -1);
    EXPECT_EQ(p->data, data);
    asf_packet_unref(p);
}

TEST(MediaPacket, ZeroSizeAndExtensionDataAreReleased) {
    xmedia_packet_t *p = xmedia_packet_new(0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, 0);
    // The packet releases this block along with itself, so it has to come from the library's
    // allocator.
    p->ext_data = static_cast<uint8_t *>(asfkit::mem_alloc(5));
    p->ext_size = 5;
    EXPECT_EQ(asf_packet_unref(p), 0);  // the sanitizer build sees a leak otherwise
}

// The record and its first block are one allocation.
TEST(MediaPacket, AllocationFailureLeavesNothing) {
    asfkit::test_fail_allocation_at(1);
    EXPECT_EQ(xmedia_packet_new(0, 16), nullptr);
    // Only a second allocation would fail now, so a packet that still arrives proves that creating
    // one takes a single allocation.
    asfkit::test_fail_allocation_at(2);
    xmedia_packet_t *pkt = xmedia_packet_new(0, 16);
    asfkit::test_fail_allocation_at(0);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(asf_packet_unref(pkt), 0);
}

// A block that outgrows the first moves to one of its own (then grows in
// place or moves again), its bytes kept; a refused growth leaves the block
// as it was.
TEST(MediaPacket, GrowingKeepsTheBytesAndARefusalKeepsTheBlock) {
    xmedia_packet_t *pkt = xmedia_packet_new(0, 16);
    ASSERT_NE(pkt, nullptr);
    for (int i = 0; i < 16; ++i) pkt->data[i] = static_cast<uint8_t>(i);
    // Starting from 16 bytes, 40 leaves the first block and 5000 then grows a block that is
    // already separate.
    for (int size : {40, 5000}) {
        uint8_t *before = pkt->data;
        const int had = pkt->size;
        asfkit::test_fail_allocation_at(1);
        EXPECT_FALSE(asfkit::packet_grow(pkt, size)) << size;
        asfkit::test_fail_allocation_at(0);
        EXPECT_EQ(pkt->data, before) << size;
        EXPECT_EQ(pkt->size, had) << size;
        // An assertion that stops the test, because the write to the last byte below would
        // otherwise land outside the block.
        ASSERT_TRUE(asfkit::packet_grow(pkt, size)) << size;
        EXPECT_EQ(pkt->size, size);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(pkt->data[i], i) << size;
        pkt->data[size - 1] = 0xAB;  // the whole block is there (ASan)
    }
    EXPECT_TRUE(asfkit::packet_grow(pkt, 100));  // never shrinks
    EXPECT_EQ(pkt->size, 5000);
    EXPECT_EQ(asf_packet_unref(pkt), 0);
}

TEST(StreamDescriptor, InitZeroesEverythingAndReleasesNothing) {
    // Both pointers set below refer to locals, so an init that tried to free them would fail at
    // run time.
    uint8_t extradata[4];
    int decoder_info;
    xmedia_stream_t st;
    // Each field starts out non-zero, so a field that init skipped would show up in the checks.
    st.codec = {2, 44, 0x32564D57, 1, 2, extradata, 4, 3, 24, 5, 640, -480};
    st.decoder_info = &decoder_info;
    st.decoder_info_size = 9;
    EXPECT_EQ(xmedia_stream_init(&st), &st);
    EXPECT_EQ(st.codec.type, 0);
    EXPECT_EQ(st.codec.codec_id, 0);
    EXPECT_EQ(st.codec.codec_tag, 0u);
    EXPECT_EQ(st.codec.bit_rate, 0);
    EXPECT_EQ(st.codec.sample_rate, 0);
    EXPECT_EQ(st.codec.extradata, nullptr);
    EXPECT_EQ(st.codec.extradata_size, 0);
    EXPECT_EQ(st.codec.channels, 0);
    EXPECT_EQ(st.codec.bits_per_sample, 0);
    EXPECT_EQ(st.codec.block_align, 0);
    EXPECT_EQ(st.codec.width, 0);
    EXPECT_EQ(st.codec.height, 0);
    EXPECT_EQ(st.decoder_info, nullptr);
    EXPECT_EQ(st.decoder_info_size, 0);
}

}  // namespace
