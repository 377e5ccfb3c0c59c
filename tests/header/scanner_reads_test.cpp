// What a media scanner's sequence reads, counted in bytes the system gave:
// open, the header-only parse, duration, streams, tags and cover read
// through the buffered descriptor streams take the header and at most 16 KiB
// more, whatever the size of the picture in it, and nothing of the index
// behind the data until a seek asks for it (asf_read_indexes).
#include <gtest/gtest.h>

#include <asfkit/asf.h>
#include <asfkit/asf_tags.h>

#include <cstdint>
#include <string>

#include "support/asf_writer.h"
#include "support/backends.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "support/packet_writer.h"
#include "support/tag_objects.h"
#include "xmedia/sys_io.h"

using fixture::Bytes;

namespace {

constexpr uint32_t kPacketSize = 2048;
constexpr int kPackets = 1000;  // 2 MB of data

// A music file: File Properties, one WMA stream, a Content Description and
// an Extended Content Description with an album and (unless 0 bytes) a
// front cover, 2 MB of packets and a Simple Index behind them.
Bytes music_file(size_t picture_bytes) {
    using namespace fixture::tags;
    fixture::FileProps fp;
    fp.max_packet_size = kPacketSize;
    fp.min_packet_size = kPacketSize;
    fp.data_packets = kPackets;
    fp.play_duration = 2000000000;  // 200 s
    fixture::ContentDesc cd;
    cd.title = utf16("A title");
    cd.author = utf16("An artist");
    std::vector<Bytes> records = {ecd_record("WM/AlbumTitle", ASF_TAG_UNICODE, utf16("An album"))};
    std::vector<Bytes> header = {fixture::file_properties(fp), fixture::audio_stream(1),
                                 fixture::content_description(cd)};
    Bytes image(picture_bytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    const Bytes picture = picture_value(3, "image/jpeg", "", image);
    // An Extended Content Description value holds at most 65535 bytes: a
    // larger picture goes into the Metadata Library, as muxers put it.
    if (picture_bytes > 0 && picture.size() <= 0xFFFF) {
        records.push_back(ecd_record("WM/Picture", ASF_TAG_BYTES, picture));
    }
    header.push_back(ecd(records));
    if (picture.size() > 0xFFFF) {
        header.push_back(fixture::header_extension(
            {meta_object(ASF_Metadata_Library_Object, {meta_record("WM/Picture", ASF_TAG_BYTES, picture)})}));
    }
    fixture::SimpleIndex index;
    for (uint32_t i = 0; i < 200; ++i) index.packets.push_back(i * 5);
    return fixture::demux_file(header, std::vector<Bytes>(kPackets, Bytes(kPacketSize, 0)),
                               {fixture::simple_index(index)});
}

int64_t header_size(const Bytes &file) {
    int64_t n = 0;
    for (int i = 0; i < 8; ++i) n |= static_cast<int64_t>(file[16 + i]) << (8 * i);
    return n;
}

class ScannerReads : public ::testing::TestWithParam<testing_io::Backend> {};

TEST_P(ScannerReads, HeaderDurationStreamsTagsAndCoverReadTheHeaderAndLittleMore) {
    for (size_t picture : {size_t{0}, size_t{3000}, size_t{40000}, size_t{100000}, size_t{300000}}) {
        SCOPED_TRACE("picture of " + std::to_string(picture) + " bytes");
        const Bytes file = music_file(picture);
        testing_io::StreamOver s(GetParam(), file);
        ASSERT_NE(s.io(), nullptr);
        asfkit::test_fail_sys_call_at(0, false);  // counts from here
        asf_context_t *ctx = asf_create(s.io(), asf_utf16le_to_utf8);
        ASSERT_EQ(asf_check(ctx), 1);
        xmedia_io_seek(s.io(), 0, SEEK_SET);
        int64_t data_size = 0;
        ASSERT_EQ(asf_parseheader_only(ctx, &data_size), 0);
        EXPECT_EQ(asf_duration(ctx), 200000);
        ASSERT_EQ(asf_stream_count(ctx), 1);
        EXPECT_GT(asf_stream_audio_samplerate(asf_stream(ctx, 0)), 0);
        EXPECT_EQ(asf_tag_count(ctx), picture > 0 ? 4 : 3);
        EXPECT_EQ(asf_picture_count(ctx), picture > 0 ? 1 : 0);
        if (picture > 0) {
            EXPECT_EQ(asf_picture_at(ctx, 0)->size, static_cast<int>(picture));
        }
        const int64_t read = asfkit::test_sys_bytes_read();
        EXPECT_LE(read, header_size(file) + 50 + 16 * 1024) << "header " << header_size(file);
        // The index is read at the first seek that needs it.
        EXPECT_EQ(asf_stream(ctx, 0)->index, nullptr);
        EXPECT_EQ(asf_read_indexes(ctx), 0);
        EXPECT_EQ(asf_stream(ctx, 0)->index_count, 200u);
        asf_destroy(ctx);
    }
}

INSTANTIATE_TEST_SUITE_P(Buffered, ScannerReads,
                         ::testing::Values(testing_io::Backend::File, testing_io::Backend::Fd,
                                           testing_io::Backend::FdRange),
                         testing_io::BackendName());

}  // namespace
