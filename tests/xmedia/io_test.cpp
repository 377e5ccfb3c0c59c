// Byte stream: value readers, the error flag, skips and the length cache,
// over every backend of the library; what only the tests' counting stream can
// show (backend calls per operation, a stream without seek); the POSIX
// backend's open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <asfkit/xmedia.h>

#include "support/backends.h"
#include "support/memory_io.h"

using testing_io::Backend;
using testing_io::Bytes;
using testing_io::MemoryIo;
using testing_io::StreamOver;

namespace {

// One row of the value reader table. The error flag is checked beside the value because -1 and 255
// can be real data, so the value alone cannot tell a short read.
struct ReaderCase {
    const char *name;
    Bytes bytes;
    int (*read)(xmedia_io_t *);
    int expected;
    int error;
    int64_t pos_after;
};

// These wrappers give the readers one signature, so a table row can hold any of them as a plain
// function pointer.
int le16(xmedia_io_t *io) { return xmedia_io_le16(io); }
int le24(xmedia_io_t *io) { return xmedia_io_le24(io); }
int le32(xmedia_io_t *io) { return xmedia_io_le32(io); }
int byte(xmedia_io_t *io) { return xmedia_io_byte(io); }

class ByteStream : public ::testing::TestWithParam<Backend> {};

// Asks for the position by moving 0 bytes. A seek that ends where it began leaves the error flag
// alone, so this can stand between a read and a check of the flag.
int64_t position(xmedia_io_t *io) { return xmedia_io_seek(io, 0, SEEK_CUR); }

// Little endian puts the first byte lowest: 0x34, 0x12 gives 0x1234. A short read still consumes
// what was there, so le16 with one byte left returns -1 and leaves the position at 1. Four 0xFF
// bytes also give -1 from le32, but with error 0.
TEST_P(ByteStream, ValueReadersDecodeLittleEndianAndReportShortReads) {
    const ReaderCase cases[] = {
        {"le16 value", {0x34, 0x12}, le16, 0x1234, 0, 2},
        {"le16 one byte left", {0x34}, le16, -1, 1, 1},
        {"le24 value", {0x56, 0x34, 0x12}, le24, 0x123456, 0, 3},
        {"le24 short", {0x56, 0x34}, le24, -1, 1, 2},
        {"le32 value", {0x78, 0x56, 0x34, 0x12}, le32, 0x12345678, 0, 4},
        {"le32 all ones is -1 without error", {0xFF, 0xFF, 0xFF, 0xFF}, le32, -1, 0, 4},
        {"le32 short", {1, 2, 3}, le32, -1, 1, 3},
        {"byte real 0xFF", {0xFF}, byte, 255, 0, 1},
        {"byte at end of file", {}, byte, 255, 1, 0},
        {"byte value", {0x42}, byte, 0x42, 0, 1},
    };
    for (const ReaderCase &c : cases) {
        // A new stream for each row, so that no position or error flag carries over from the row
        // before.
        StreamOver s(GetParam(), c.bytes);
        ASSERT_NE(s.io(), nullptr);
        EXPECT_EQ(c.read(s.io()), c.expected) << c.name;
        EXPECT_EQ(s.io()->error, c.error) << c.name;
        EXPECT_EQ(position(s.io()), c.pos_after) << c.name;
    }
}

// The last byte lands in the top 8 bits: 0x80 there sets the sign bit, and the bytes above the low
// 32 bits must survive. Eight 0xFF bytes and a stream of only seven bytes both give -1; the error
// flag, 0 and 1, tells them apart.
TEST_P(ByteStream, Le64) {
    struct {
        Bytes bytes;
        int64_t expected;
        int error;
    } cases[] = {
        {{0x1E, 0, 0, 0, 0, 0, 0, 0}, 30, 0},
        {Bytes(8, 0xFF), -1, 0},
        {Bytes(7, 0), -1, 1},
        {{1, 2, 3, 4, 5, 6, 7, 0x80}, static_cast<int64_t>(0x8007060504030201ull), 0},
    };
    for (auto &c : cases) {
        StreamOver s(GetParam(), c.bytes);
        EXPECT_EQ(xmedia_io_le64(s.io()), c.expected);
        EXPECT_EQ(s.io()->error, c.error);
    }
}

// With a null buffer a read becomes a relative move and returns the new position, not a count: 100
// + 20 gives 120, then 120 - 40 gives 80. A move of -81 from 80 would end at -1, so it is refused
// and the position stays at 80.
TEST_P(ByteStream, SkipWithNullBufferReturnsPositionAndKeepsError) {
    StreamOver s(GetParam(), Bytes(200, 0));
    xmedia_io_seek(s.io(), 100, SEEK_SET);
    // Set after the seek to 100, since a seek to a new position other than 0 clears the flag.
    s.io()->error = 1;
    EXPECT_EQ(xmedia_io_read(s.io(), nullptr, 20), 120);
    EXPECT_EQ(s.io()->error, 1);
    EXPECT_EQ(xmedia_io_read(s.io(), nullptr, -40), 80);
    EXPECT_EQ(s.io()->error, 1);
    EXPECT_EQ(xmedia_io_read(s.io(), nullptr, -81), -1) << "before the start";
    EXPECT_EQ(position(s.io()), 80);
}

// Nothing asked and nothing missing counts as a complete read, so it clears a flag left by an
// earlier failure.
TEST_P(ByteStream, ReadOfZeroBytesClearsError) {
    StreamOver s(GetParam(), Bytes(4, 0));
    s.io()->error = 1;
    uint8_t b;
    EXPECT_EQ(xmedia_io_read(s.io(), &b, 0), 0);
    EXPECT_EQ(s.io()->error, 0);
}

// Reads that span what a buffered stream holds, and seeks back and forth,
// give the file's bytes; beyond the end a read gives what is left, then 0.
TEST_P(ByteStream, ReadsAcrossAndBeyondTheEndGiveTheFilesBytes) {
    Bytes file(300 * 1024 + 17);
    // The i * 7 part repeats every 256 bytes; i >> 11 adds one every 2 KiB. Bytes taken from a
    // wrong block a multiple of 2 KiB away therefore differ anywhere in this file.
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    StreamOver s(GetParam(), file);
    // The rows run up to and across 64 KiB, ask for 200000 bytes in one read, step back from
    // 250000 to an overlapping 249000, and reach the end: at 300 * 1024 only the 17 odd bytes are
    // left. At 400000 the seek succeeds and the read gives 0.
    struct {
        int64_t at;
        int size;
        int expected;
    } cases[] = {
        {0, 1, 1},           {1, 65535, 65535},     {65000, 3200, 3200},  {10, 200000, 200000},
        {250000, 3200, 3200}, {249000, 3200, 3200}, {70000, 100, 100},    {300 * 1024, 100, 17},
        {300 * 1024 + 17, 10, 0}, {400000, 10, 0},  {5, 0, 0},
    };
    Bytes buf(200000);
    // All rows share one stream, so each starts with whatever the row before left buffered; their
    // order is part of the test.
    for (auto &c : cases) {
        ASSERT_EQ(xmedia_io_seek(s.io(), c.at, SEEK_SET), c.at);
        ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), c.size), c.expected) << c.at << "+" << c.size;
        // Any count below the one asked for sets the flag, also 0 bytes at the end. The row that
        // asks for 0 bytes is complete and leaves it clear.
        EXPECT_EQ(s.io()->error, c.expected != c.size ? 1 : 0);
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.expected, file.begin() + c.at)) << c.at << "+" << c.size;
        EXPECT_EQ(position(s.io()), c.at + c.expected);
    }
}

// The targets build on each other: 10, then 15, then 1000 - 100 = 900, then 1000 + 24 = 1024. From
// there -1025 would end at -1 and is refused. Having stood beyond the end does not change the
// length of 1000.
TEST_P(ByteStream, SeeksFromEachOriginAndRefusesNegativeTargets) {
    StreamOver s(GetParam(), Bytes(1000, 0));
    EXPECT_EQ(xmedia_io_seek(s.io(), 10, SEEK_SET), 10);
    EXPECT_EQ(xmedia_io_seek(s.io(), 5, SEEK_CUR), 15);
    EXPECT_EQ(xmedia_io_seek(s.io(), -100, SEEK_END), 900);
    EXPECT_EQ(xmedia_io_seek(s.io(), 24, SEEK_END), 1024) << "beyond the end, as in a file";
    EXPECT_EQ(xmedia_io_seek(s.io(), -1, SEEK_SET), -1);
    EXPECT_EQ(position(s.io()), 1024) << "a refused seek does not move";
    EXPECT_EQ(xmedia_io_seek(s.io(), -1025, SEEK_CUR), -1);
    EXPECT_EQ(xmedia_io_length(s.io()), 1000);
}

// A clear flag is no proof that a seek worked: the refused one clears it too, so callers must look
// at the returned position. After a return to 0 an old error is still set until a read or write
// replaces it.
TEST_P(ByteStream, SeekClearsErrorOnlyWhenMovingElsewhereThanZero) {
    struct {
        const char *name;
        int64_t from;
        int64_t to;
        int error_after;
    } cases[] = {
        {"stay in place", 5, 5, 1},
        {"to position 0", 5, 0, 1},
        {"to a new position", 5, 7, 0},
        {"failed seek", 5, -10, 0},  // -1 differs from 5 and is not 0
    };
    for (auto &c : cases) {
        StreamOver s(GetParam(), Bytes(10, 0));
        xmedia_io_seek(s.io(), c.from, SEEK_SET);
        // Set only now, because the seek to the starting position would have cleared it.
        s.io()->error = 1;
        xmedia_io_seek(s.io(), c.to, SEEK_SET);
        EXPECT_EQ(s.io()->error, c.error_after) << c.name;
    }
}

// The length field holds 0 until the stream is measured, then the measured value. Measuring must
// bring the position back to 17, or the next read would start in the wrong place.
TEST_P(ByteStream, LengthIsMeasuredOnceAndKeepsPosition) {
    StreamOver s(GetParam(), Bytes(1234, 0));
    xmedia_io_seek(s.io(), 17, SEEK_SET);
    // A file opened by path knows its length from the open's status.
    EXPECT_EQ(s.io()->length, GetParam() == Backend::File ? 1234 : 0);
    EXPECT_EQ(xmedia_io_length(s.io()), 1234);
    EXPECT_EQ(s.io()->length, 1234);
    EXPECT_EQ(position(s.io()), 17);
}

TEST_P(ByteStream, EmptyStreamMeasuresZero) {
    StreamOver s(GetParam(), Bytes());
    EXPECT_EQ(xmedia_io_length(s.io()), 0);
    EXPECT_EQ(xmedia_io_byte(s.io()), 255);
    EXPECT_EQ(s.io()->error, 1);
}

// Opened read-only (the memory stream always is), a write fails and says so.
TEST_P(ByteStream, WriteToAReadOnlyStreamFails) {
    StreamOver s(GetParam(), Bytes(8, 1));
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_LT(xmedia_io_write(s.io(), b, 4), 0);
    EXPECT_EQ(s.io()->error, 1);
    // The stream still reads after the refused write. Had the four bytes been stored at the start,
    // a read there would give 0x04030201.
    EXPECT_EQ(xmedia_io_le32(s.io()), 0x01010101);
}

// Written bytes are read back at once, through the same stream, inside and
// outside what a buffered stream has read ahead, and are in the file after
// the close.
class WritableStream : public ::testing::TestWithParam<Backend> {};

// The vector is a model of the file: each write is applied to it as well as to the stream, and the
// two are compared at the end.
TEST_P(WritableStream, ReadsAfterWritesSeeTheWrittenBytes) {
    Bytes file(200000, 0x11);
    StreamOver s(GetParam(), file, true);
    EXPECT_EQ(xmedia_io_le32(s.io()), 0x11111111);  // reads ahead
    // The first write falls among the bytes just read. The one at 199995 crosses the end and grows
    // the file to 200005; the one at 210000 leaves a gap that must read as zeros and ends the file
    // at 210004.
    struct {
        int64_t at;
        int size;
    } writes[] = {{2, 6}, {100, 3000}, {65530, 20}, {150000, 10}, {199995, 10}, {210000, 4}};
    // Each write gets its own byte value, from 0x20 up, so a lost or misplaced write shows against
    // the 0x11 filling.
    uint8_t value = 0x20;
    for (auto &w : writes) {
        Bytes data(static_cast<size_t>(w.size), value++);
        ASSERT_EQ(xmedia_io_seek(s.io(), w.at, SEEK_SET), w.at);
        ASSERT_EQ(xmedia_io_write(s.io(), data.data(), w.size), w.size);
        EXPECT_EQ(s.io()->error, 0);
        EXPECT_EQ(position(s.io()), w.at + w.size);
        // The model must grow before the copy, which would otherwise run past its end. The zeros
        // added stand for the gap.
        if (file.size() < static_cast<size_t>(w.at + w.size)) file.resize(static_cast<size_t>(w.at + w.size), 0);
        std::copy(data.begin(), data.end(), file.begin() + w.at);
    }
    Bytes back(file.size());
    ASSERT_EQ(xmedia_io_seek(s.io(), 0, SEEK_SET), 0);
    ASSERT_EQ(xmedia_io_read(s.io(), back.data(), 1000), 1000);  // through the read-ahead
    // The other 209004 bytes are asked for in one call, so a small and a large read both have to
    // show the written bytes.
    ASSERT_EQ(xmedia_io_read(s.io(), back.data() + 1000, static_cast<int>(file.size()) - 1000),
              static_cast<int64_t>(file.size()) - 1000);
    EXPECT_TRUE(back == file);
    EXPECT_EQ(xmedia_io_seek(s.io(), 0, SEEK_END), static_cast<int64_t>(file.size()));
    s.close();
    EXPECT_TRUE(s.file() == file);
}

INSTANTIATE_TEST_SUITE_P(Backends, ByteStream, ::testing::ValuesIn(testing_io::all_backends()),
                         testing_io::BackendName());
// This suite needs backends that accept writes, hence its own list; one that refuses them, as the
// memory stream does, would fail at the first write.
INSTANTIATE_TEST_SUITE_P(Backends, WritableStream, ::testing::ValuesIn(testing_io::file_backends()),
                         testing_io::BackendName());

// The tests' counting stream shows what each operation asks of a backend.

TEST(ByteStreamCalls, EverySeekCostsTwoBackendCalls) {
    // One call more than the move itself. The rule for clearing the error flag depends on where
    // the stream stood before.
    MemoryIo m(Bytes(10, 0));
    EXPECT_EQ(xmedia_io_seek(m.io(), 3, SEEK_SET), 3);
    EXPECT_EQ(m.seeks, 2);
}

TEST(ByteStreamCalls, LengthIsMeasuredOnceAndKeepsPosition) {
    MemoryIo m(Bytes(1234, 0));
    xmedia_io_seek(m.io(), 17, SEEK_SET);
    int before = m.seeks;
    EXPECT_EQ(xmedia_io_length(m.io()), 1234);
    EXPECT_EQ(m.pos(), 17);
    // Three seeks at two calls each: ask for the position, go to the end, go back to 17.
    EXPECT_EQ(m.seeks - before, 6);
    EXPECT_EQ(xmedia_io_length(m.io()), 1234);
    EXPECT_EQ(m.seeks - before, 6) << "second call must use the cache";
    // Code that follows a growing stream cannot rely on the cached length; it stays 1234 although
    // there are now 5000 bytes.
    m.bytes().resize(5000);
    EXPECT_EQ(xmedia_io_length(m.io()), 1234) << "the cache is never invalidated";
}

// A measured length of 0 looks the same as a length not yet measured, so an empty stream goes to
// the backend at every call.
TEST(ByteStreamCalls, EmptyStreamIsMeasuredAgain) {
    MemoryIo m;
    EXPECT_EQ(xmedia_io_length(m.io()), 0);
    int before = m.seeks;
    EXPECT_EQ(xmedia_io_length(m.io()), 0);
    EXPECT_GT(m.seeks, before);
}

TEST(ByteStreamCalls, StreamWithoutSeekAnswersMinusOne) {
    MemoryIo m(Bytes(10, 0));
    m.no_seek = true;
    m.refresh();
    EXPECT_EQ(xmedia_io_seekable(m.io()), 0);
    EXPECT_EQ(xmedia_io_seek(m.io(), 3, SEEK_SET), -1);
    // A skip is a seek, not a read whose bytes are dropped, so it fails here as well.
    EXPECT_EQ(xmedia_io_read(m.io(), nullptr, 3), -1);
    EXPECT_EQ(xmedia_io_length(m.io()), -1);
    // The refused operations took no bytes: two zero bytes are decoded as 0, where a short read
    // would give -1.
    EXPECT_EQ(xmedia_io_le16(m.io()), 0) << "reads still work";
}

// The flag tells of the latest write only: the refused one sets it, the complete one after it
// clears it.
TEST(ByteStreamCalls, WriteSetsErrorOnShortWrite) {
    MemoryIo m;
    m.read_only = true;
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(xmedia_io_write(m.io(), b, 4), -1);
    EXPECT_EQ(m.io()->error, 1);
    m.read_only = false;
    EXPECT_EQ(xmedia_io_write(m.io(), b, 4), 4);
    EXPECT_EQ(m.io()->error, 0);
}

// Unlike the stream of a file opened by path with asf_file_io_open, this one starts with length 0
// and measures on demand. The five bytes are used up in order: two by le16, three by le24, after
// which a byte read gives 255 with the error flag set.
TEST(PosixBackend, OpensReadsSeeksAndMeasures) {
    testing_io::TempDir dir;
    std::string path = dir.path("f.bin");
    testing_io::write_file(path, {0x01, 0x02, 0x03, 0x04, 0x05});
    xmedia_io_t *io = asf_posix_io_open(path.c_str(), O_RDONLY);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error, 0);
    EXPECT_EQ(io->length, 0);
    EXPECT_EQ(xmedia_io_seekable(io), 1);
    EXPECT_EQ(xmedia_io_le16(io), 0x0201);
    EXPECT_EQ(xmedia_io_length(io), 5);
    EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_CUR), 2);
    EXPECT_EQ(xmedia_io_le24(io), 0x050403);
    EXPECT_EQ(xmedia_io_byte(io), 255);
    EXPECT_EQ(io->error, 1);
    uint8_t b = 9;
    EXPECT_EQ(xmedia_io_write(io, &b, 1), -1) << "opened read-only";
    asf_posix_io_close(io);
}

TEST(PosixBackend, MissingFileGivesNull) {
    EXPECT_EQ(asf_posix_io_open("/nonexistent/dir/file.asf", O_RDONLY), nullptr);
    EXPECT_EQ(asf_posix_io_open(nullptr, O_RDONLY), nullptr);
}

}  // namespace
