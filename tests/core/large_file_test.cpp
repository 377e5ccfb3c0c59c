// Files beyond 2 GiB and 4 GiB, as video files on the device often are. On
// 32-bit ARM `long`, `off_t` and pointers are 32 bits, so every position
// here must travel as int64_t from the file to the caller. The files are
// sparse: their size costs no disk space, and only the few bytes a test
// writes are real.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64  // 64-bit off_t for the test's own ftruncate/pwrite
#endif

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asfkit/asfkit.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/asf_writer.h"
#include "support/backends.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "support/packet_writer.h"
#include "xmedia/alloc.h"

static_assert(sizeof(off_t) == 8, "the test needs 64-bit file offsets");

namespace {

constexpr int64_t k2GiB = int64_t{1} << 31;
constexpr int64_t k4GiB = int64_t{1} << 32;

using testing_io::Bytes;
using fixture::Writer;

// A sparse file of `size` bytes with real bytes only where a test puts them.
class SparseFile {
public:
    SparseFile(const testing_io::TempDir &dir, const std::string &name, int64_t size) : path_(dir.path(name)) {
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ok_ = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        if (fd >= 0) ::close(fd);
    }
    bool ok() const { return ok_; }
    const std::string &path() const { return path_; }

    bool put(int64_t at, const Bytes &bytes) const {
        int fd = ::open(path_.c_str(), O_WRONLY);
        if (fd < 0) return false;
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
        ::close(fd);
        return n == static_cast<ssize_t>(bytes.size());
    }
    Bytes get(int64_t at, size_t len) const {
        Bytes out(len);
        int fd = ::open(path_.c_str(), O_RDONLY);
        ssize_t n = fd >= 0 ? ::pread(fd, out.data(), len, static_cast<off_t>(at)) : -1;
        if (fd >= 0) ::close(fd);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }
    int64_t size() const {
        struct stat st;
        return ::stat(path_.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }

private:
    std::string path_;
    bool ok_ = false;
};

// Eight distinct bytes per position, so a read from a truncated position
// cannot pass for the right one.
Bytes marker(int64_t at) {
    Bytes b(8);
    uint64_t v = static_cast<uint64_t>(at) * 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

int64_t as_le64(const Bytes &b) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return static_cast<int64_t>(v);
}

// Eight bytes across each of the 2^31 and 2^32 boundaries, where a 32-bit
// signed or unsigned offset would wrap, and some beyond both.
const int64_t kPositions[] = {k2GiB - 4, k4GiB - 4, k4GiB + k2GiB + 1};
constexpr int64_t kFileSize = k4GiB + k2GiB + 4096 + 123;

// The file-backed streams of the library, each over the same large files.
class LargeFileStream : public ::testing::TestWithParam<testing_io::Backend> {
protected:
    // One stream at a time, opened and closed where the test says.
    xmedia_io_t *open_stream(const std::string &path, int flags) {
        stream_ = std::make_unique<testing_io::Stream>(GetParam(), path, flags == O_RDWR);
        return stream_->io();
    }
    void close_stream() { stream_.reset(); }

private:
    std::unique_ptr<testing_io::Stream> stream_;
};

TEST_P(LargeFileStream, WritesSeeksAndReadsBeyond4GiB) {
    testing_io::TempDir dir;
    SparseFile f(dir, "big.bin", kFileSize);
    ASSERT_TRUE(f.ok()) << "cannot make a sparse file of " << kFileSize << " bytes";

    xmedia_io_t *io = open_stream(f.path(), O_RDWR);
    ASSERT_NE(io, nullptr) << "large-file open failed";
    for (int64_t at : kPositions) {
        ASSERT_EQ(xmedia_io_seek(io, at, SEEK_SET), at);
        Bytes m = marker(at);
        EXPECT_EQ(xmedia_io_write(io, m.data(), 8), 8) << at;
        EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_CUR), at + 8);
    }
    close_stream();
    for (int64_t at : kPositions) EXPECT_EQ(f.get(at, 8), marker(at)) << "written at " << at;
    EXPECT_EQ(f.size(), kFileSize) << "writes inside the file do not grow it";

    io = open_stream(f.path(), O_RDONLY);
    ASSERT_NE(io, nullptr);
    for (int64_t at : kPositions) {
        EXPECT_EQ(xmedia_io_seek(io, at, SEEK_SET), at);
        EXPECT_EQ(xmedia_io_le64(io), as_le64(marker(at))) << "read at " << at;
        EXPECT_EQ(io->error, 0);
        EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_CUR), at + 8);
    }
    // Exactly at 2^31 and 2^32: the upper halves of the markers across them.
    for (int64_t boundary : {k2GiB, k4GiB}) {
        EXPECT_EQ(xmedia_io_seek(io, boundary, SEEK_SET), boundary);
        uint32_t upper = static_cast<uint32_t>(static_cast<uint64_t>(as_le64(marker(boundary - 4))) >> 32);
        EXPECT_EQ(xmedia_io_le32(io), static_cast<int>(upper)) << "read at " << boundary;
    }
    close_stream();
}

TEST_P(LargeFileStream, LengthAndRelativeMovesBeyond4GiB) {
    testing_io::TempDir dir;
    SparseFile f(dir, "big.bin", kFileSize);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.put(kFileSize - 8, marker(kFileSize - 8)));
    xmedia_io_t *io = open_stream(f.path(), O_RDONLY);
    ASSERT_NE(io, nullptr);

    ASSERT_EQ(xmedia_io_seek(io, k4GiB + 5, SEEK_SET), k4GiB + 5);
    EXPECT_EQ(xmedia_io_length(io), kFileSize);
    EXPECT_EQ(io->length, kFileSize);
    EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_CUR), k4GiB + 5) << "measuring keeps the position";

    // Skips are int-sized: two of the largest reach past 2^32.
    xmedia_io_seek(io, 2, SEEK_SET);
    EXPECT_EQ(xmedia_io_read(io, nullptr, INT32_MAX), k2GiB + 1);
    EXPECT_EQ(xmedia_io_read(io, nullptr, INT32_MAX), k4GiB);
    EXPECT_EQ(xmedia_io_read(io, nullptr, -INT32_MAX), k2GiB + 1);
    EXPECT_EQ(xmedia_io_seek(io, k4GiB, SEEK_CUR), k4GiB + k2GiB + 1);
    EXPECT_EQ(xmedia_io_seek(io, -8, SEEK_END), kFileSize - 8);
    EXPECT_EQ(xmedia_io_le64(io), as_le64(marker(kFileSize - 8)));

    // At the end a short read sets error; moving to 2^32, whose low 32 bits
    // are 0, is still a move to a position other than 0 and clears it.
    EXPECT_EQ(xmedia_io_byte(io), 255);
    EXPECT_EQ(io->error, 1);
    EXPECT_EQ(xmedia_io_seek(io, k4GiB, SEEK_SET), k4GiB);
    EXPECT_EQ(io->error, 0);
    close_stream();
}

// Without the large-file flag a 32-bit process gets EOVERFLOW from open on
// a file beyond 2 GiB; on 32-bit ARM Linux the flag is 0x20000. (Under
// user-mode emulation the 64-bit host kernel never refuses, and reports no
// flag back through fcntl, so there only the value of the constant shows.)
TEST_P(LargeFileStream, OpenBeyond2GiB) {
#if defined(__arm__) && defined(__linux__)
    EXPECT_EQ(O_LARGEFILE, 0x20000);
#endif
    testing_io::TempDir dir;
    SparseFile f(dir, "big.bin", k2GiB + 1);
    ASSERT_TRUE(f.ok());
    xmedia_io_t *io = open_stream(f.path(), O_RDONLY);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(xmedia_io_length(io), k2GiB + 1);
    EXPECT_EQ(xmedia_io_seek(io, k2GiB, SEEK_SET), k2GiB);
    EXPECT_EQ(xmedia_io_byte(io), 0);
    EXPECT_EQ(io->error, 0);
    close_stream();
}

// A Header Object holding a File Properties Object only: all the walk needs
// to reach the Data Object.
Bytes small_header() {
    return fixture::header_object({fixture::file_properties({.data_packets = 3, .max_packet_size = 4096})});
}

// The Data Object's Object Size is a 64-bit count: data beyond 2 GiB and
// 4 GiB puts the index objects (the first byte behind the Data Object)
// there, and that is the offset the Java side asks for.
TEST(LargeFile, IndexObjectOffsetBehindADataObjectBeyond4GiB) {
    const int64_t data_sizes[] = {k2GiB + 50, k4GiB - 1, k4GiB + 50, k4GiB + k2GiB + 4096 + 50};
    for (int64_t data_size : data_sizes) {
        Bytes header = small_header();
        const auto h = static_cast<int64_t>(header.size());
        Bytes file = fixture::cat({header, fixture::data_object({}, 3, data_size)});
        testing_io::TempDir dir;
        SparseFile f(dir, "big.asf", h + data_size);
        ASSERT_TRUE(f.ok());
        ASSERT_TRUE(f.put(0, file));

        xmedia_io_t *io = asf_posix_io_open(f.path().c_str(), O_RDONLY);
        ASSERT_NE(io, nullptr);
        asf_context_t *ctx = asf_create(io, nullptr);
        ASSERT_NE(ctx, nullptr);
        int64_t out = 0;
        ASSERT_EQ(asf_parseheader_only(ctx, &out), 0) << data_size;
        EXPECT_EQ(out, data_size);
        EXPECT_EQ(ctx->data_size, data_size);
        EXPECT_EQ(asf_dataobject_offset(ctx), h + 50);
        EXPECT_EQ(asf_indexobject_offset(ctx), h + data_size) << data_size;
        EXPECT_EQ(asf_indexobject_offset(ctx), f.size()) << "the data ends where the file does";
        EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_CUR), h + 50);
        asf_destroy(ctx);
        asf_posix_io_close(io);
    }
}

// More than a million 4 KiB packets: the Data Object ends beyond 4 GiB, the
// walk behind it finds an Index Object and a Simple Index Object there, and
// the packet numbers of the index and of the estimate turn into offsets
// beyond 2 GiB and 4 GiB (32-bit packet number times 32-bit packet size,
// taken in 64 bits).
TEST(LargeFile, SimpleIndexBehindADataObjectBeyond4GiB) {
    constexpr uint32_t kPacketSize = 4096;
    constexpr uint64_t kPackets = 1200000;
    constexpr int64_t kDataSize = 50 + static_cast<int64_t>(kPackets) * kPacketSize;
    static_assert(kDataSize > k4GiB, "the data must reach beyond 4 GiB");
    const std::vector<uint32_t> entries = {0, 0, 600000, 1100000};

    const Bytes header = fixture::header_object(
        {fixture::file_properties(
             {.data_packets = kPackets, .play_duration = 50000000, .max_packet_size = kPacketSize}),
         fixture::video_stream(1)});
    const auto h = static_cast<int64_t>(header.size());
    const Bytes trailer = fixture::cat({fixture::object(ASF_Index_Object, Bytes(10, 0)),
                                        fixture::simple_index({10000000, 1, entries})});
    testing_io::TempDir dir;
    SparseFile f(dir, "indexed.asf", h + kDataSize + static_cast<int64_t>(trailer.size()));
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.put(0, fixture::cat({header, fixture::data_object({}, kPackets, kDataSize)})));
    ASSERT_TRUE(f.put(h + kDataSize, trailer));

    xmedia_io_t *io = asf_posix_io_open(f.path().c_str(), O_RDONLY);
    ASSERT_NE(io, nullptr);
    asf_context_t *ctx = asf_create(io, nullptr);
    testing::internal::CaptureStdout();
    int result = asf_parseheader(ctx);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0);
    const int64_t data_offset = h + 50;
    EXPECT_EQ(asf_dataobject_offset(ctx), data_offset);
    EXPECT_EQ(asf_indexobject_offset(ctx), h + kDataSize);
    EXPECT_EQ(out, "object_size " + std::to_string(kDataSize - 50 + 34) + "\n" + "object_size " +
                       std::to_string(kDataSize - 50 + 34 + 80) + "\n");
    EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_CUR), data_offset) << "left at the first data packet";

    asf_stream_t *video = asf_stream(ctx, 0);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(video->index, nullptr);
    EXPECT_EQ(video->index_interval, 10000000);
    ASSERT_EQ(video->index_count, entries.size());
    EXPECT_EQ(std::vector<uint32_t>(video->index, video->index + video->index_count), entries);

    // Before a video object has been read, the estimate: 4.5 s of 5 s is
    // packet 1,080,000.
    EXPECT_EQ(asf_offset_by_timestamp(ctx, 4500000, 0), int64_t{1080000} * kPacketSize + data_offset);
    // The index, once the video stream is known (the reader sets it at its
    // first complete video object).
    ctx->video_stream = video;
    EXPECT_EQ(asf_offset_by_timestamp(ctx, 2000000, 0), int64_t{600000} * kPacketSize + data_offset);
    EXPECT_EQ(asf_offset_by_timestamp(ctx, 3000000, 1), int64_t{1100000} * kPacketSize + data_offset);
    asf_destroy(ctx);
    asf_posix_io_close(io);
}

// Backend calls of a POSIX stream, counted by wrapping its callbacks.
struct CountedCalls {
    xmedia_io_read_fn read;
    xmedia_io_seek_fn seek;
    long reads = 0, seeks = 0;
};
CountedCalls g_counted;  // one stream at a time, on the test's thread

void count_calls(xmedia_io_t *io) {
    g_counted = {io->read, io->seek};
    io->read = [](xmedia_io_t *s, void *buf, int n) {
        ++g_counted.reads;
        return g_counted.read(s, buf, n);
    };
    io->seek = [](xmedia_io_t *s, int64_t off, int whence) {
        ++g_counted.seeks;
        return g_counted.seek(s, off, whence);
    };
}

// A 1.8 GB sparse file whose Simple Index claims 300 million entries and
// spans them: a ten-second file can use 11 one-second entries, and only
// those are read (in one transfer), instead of 1.8 GB in 600 million calls.
TEST(LargeFile, SparseIndexOfThreeHundredMillionEntries) {
    constexpr uint32_t kEntries = 300000000;
    constexpr uint32_t kPacketSize = 1000;
    const Bytes header = fixture::header_object(
        {fixture::file_properties({.data_packets = 10, .play_duration = 100000000, .max_packet_size = kPacketSize}),
         fixture::video_stream(1)});
    const Bytes data = fixture::data_object({Bytes(10 * kPacketSize, 0)}, 10);
    fixture::SimpleIndex s{10000000, 1, {}};
    s.declared_count = kEntries;
    s.declared_size = 56 + int64_t{6} * kEntries;
    const Bytes index_head = fixture::simple_index(s);
    const int64_t index_at = static_cast<int64_t>(header.size() + data.size());
    testing_io::TempDir dir;
    SparseFile f(dir, "sparse_index.asf", index_at + s.declared_size);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.put(0, fixture::cat({header, data, index_head})));

    xmedia_io_t *io = asf_posix_io_open(f.path().c_str(), O_RDONLY);
    ASSERT_NE(io, nullptr);
    count_calls(io);
    asf_context_t *ctx = asf_create(io, nullptr);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    asfkit::test_fail_allocation_at(0);
    ASSERT_EQ(asf_parseheader(ctx), 0);
    const long allocations = asfkit::test_allocation_count();
    asf_stream_t *video = asf_stream(ctx, 0);
    ASSERT_NE(video->index, nullptr);
    EXPECT_EQ(video->index_count, 11u);
    EXPECT_LT(g_counted.reads + g_counted.seeks, 200) << "reads " << g_counted.reads << ", seeks " << g_counted.seeks;
    EXPECT_LT(allocations, 20);
    asf_damage_t d;
    asf_get_damage(ctx, &d);
    EXPECT_EQ(d.index_entries_declared, kEntries);
    EXPECT_EQ(d.index_entries_read, kEntries) << "the file holds them all";
    asf_destroy(ctx);
    asf_posix_io_close(io);
}

// Content Description body with one title and nothing else.
Bytes content_description(const std::string &title) {
    Writer w;
    w.u16(static_cast<uint32_t>(2 * (title.size() + 1))).u16(0).u16(0).u16(0).u16(0).utf16(title);
    return w;
}

// Bytes that show where they came from after a move.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return b;
}

// The edited object stands beyond 4 GiB: a sparse Padding Object of more
// than 4 GiB comes before it in the header, and only the Data Object and a
// 1.5 KiB trailing object follow it, so growing the body moves a few real
// kilobytes while every position written lies above 2^32.
TEST_P(LargeFileStream, HeaderObjectEditBeyond4GiB) {
    constexpr int64_t kPadding = k4GiB + k2GiB;
    const Bytes file_props = fixture::file_properties({.data_packets = 1, .max_packet_size = 1024});
    const Bytes padding_header = Writer().guid(ASF_Padding_Object).u64(static_cast<uint64_t>(kPadding));
    const Bytes old_cd = fixture::object(ASF_Content_Description_Object, content_description("before"));
    const Bytes data = fixture::data_object({pattern(1024, 1)}, 1);
    const Bytes trailer = fixture::object(ASF_Index_Object, pattern(1500, 2));

    const int64_t cd_pos = 30 + static_cast<int64_t>(file_props.size()) + kPadding;
    const int64_t header_size = cd_pos + static_cast<int64_t>(old_cd.size());
    const int64_t data_pos = header_size;
    const int64_t tail_size = static_cast<int64_t>(data.size() + trailer.size());
    const int64_t length = data_pos + tail_size;
    const Bytes header_start = Writer()
                                   .guid(ASF_Header_Object)
                                   .u64(static_cast<uint64_t>(header_size))
                                   .u32(3)
                                   .u8(1)
                                   .u8(2)
                                   .bytes(file_props)
                                   .bytes(padding_header);

    testing_io::TempDir dir;
    SparseFile f(dir, "edit.asf", length);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.put(0, header_start));
    ASSERT_TRUE(f.put(cd_pos, old_cd));
    ASSERT_TRUE(f.put(data_pos, fixture::cat({data, trailer})));

    const Bytes new_body = content_description("after, longer");
    const int64_t delta = static_cast<int64_t>(new_body.size()) - static_cast<int64_t>(old_cd.size() - 24);
    ASSERT_GT(delta, 0);
    {
        xmedia_io_t *io = open_stream(f.path(), O_RDWR);
        ASSERT_NE(io, nullptr);
        asf_context_t *ctx = asf_create(io, nullptr);
        EXPECT_EQ(asf_set_header_object(ctx, ASF_Content_Description_Object, new_body.data(),
                                        static_cast<int>(new_body.size())),
                  0);
        asf_destroy(ctx);
        close_stream();
    }
    EXPECT_EQ(f.size(), length + delta);
    EXPECT_EQ(as_le64(f.get(16, 8)), header_size + delta) << "Header Object size";
    EXPECT_EQ(as_le64(f.get(cd_pos + 16, 8)), static_cast<int64_t>(new_body.size()) + 24) << "object size";
    EXPECT_EQ(f.get(cd_pos + 24, new_body.size()), new_body);
    EXPECT_EQ(f.get(data_pos + delta, static_cast<size_t>(tail_size)), fixture::cat({data, trailer}))
        << "the tail moved by the growth, unchanged";

    // A fresh context walks the edited file: over the padding by seeks, to
    // the new title and the moved Data Object; the editor reads the body back.
    xmedia_io_t *io = open_stream(f.path(), O_RDONLY);
    ASSERT_NE(io, nullptr);
    asf_context_t *ctx = asf_create(io, nullptr);
    int64_t data_size = 0;
    ASSERT_EQ(asf_parseheader_only(ctx, &data_size), 0);
    EXPECT_EQ(data_size, static_cast<int64_t>(data.size()));
    EXPECT_EQ(asf_dataobject_offset(ctx), data_pos + delta + 50);
    EXPECT_EQ(asf_indexobject_offset(ctx), data_pos + delta + static_cast<int64_t>(data.size()));
    int title_len = 0;
    const auto *title = static_cast<const uint8_t *>(asf_meta_title(ctx, &title_len));
    Bytes want_title = Writer().utf16("after, longer");
    ASSERT_EQ(title_len, static_cast<int>(want_title.size()));
    EXPECT_EQ(Bytes(title, title + title_len), want_title);
    int size = 0;
    void *body = asf_get_header_object(ctx, ASF_Content_Description_Object, &size);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(body), static_cast<uint8_t *>(body) + size), new_body);
    free(body);
    asf_destroy(ctx);
    close_stream();

    // Shrinking back restores the file but its length, which it keeps: the
    // last delta bytes, behind the last object, as they were.
    io = open_stream(f.path(), O_RDWR);
    ASSERT_NE(io, nullptr);
    ctx = asf_create(io, nullptr);
    const Bytes old_body(old_cd.begin() + 24, old_cd.end());
    EXPECT_EQ(asf_set_header_object(ctx, ASF_Content_Description_Object, old_body.data(),
                                    static_cast<int>(old_body.size())),
              0);
    asf_destroy(ctx);
    close_stream();
    EXPECT_EQ(f.size(), length + delta);
    EXPECT_EQ(f.get(0, header_start.size()), header_start);
    EXPECT_EQ(f.get(cd_pos, old_cd.size()), old_cd);
    EXPECT_EQ(f.get(data_pos, static_cast<size_t>(tail_size)), fixture::cat({data, trailer}));
    const Bytes tail_end = fixture::cat({data, trailer});
    EXPECT_EQ(f.get(length, static_cast<size_t>(delta)), Bytes(tail_end.end() - delta, tail_end.end()));
}

INSTANTIATE_TEST_SUITE_P(Backends, LargeFileStream, ::testing::ValuesIn(testing_io::file_backends()),
                         testing_io::BackendName());

}  // namespace
