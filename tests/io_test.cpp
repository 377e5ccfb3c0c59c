// Byte stream: value readers, the error flag, skips, the length cache and the
// POSIX backend.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <asfkit/xmedia.h>

#include "support/memory_io.h"

using testing_io::Bytes;
using testing_io::MemoryIo;

namespace {

// One row of the reader table. The return value alone cannot tell data from failure: le32 gives -1
// for four 0xFF bytes as well as for a short read, and byte gives 255 for a real 0xFF as well as
// at the end. So each row also pins the error flag.
struct ReaderCase {
    const char *name;
    Bytes bytes;
    int (*read)(xmedia_io_t *);
    int expected;
    int error;
    // A short read still consumes what was left: le24 on two bytes fails and leaves the position
    // at 2, not 0.
    int64_t pos_after;
};

// These wrappers give the four readers one signature, so the table can hold them as plain function
// pointers.
int le16(xmedia_io_t *io) { return xmedia_io_le16(io); }
int le24(xmedia_io_t *io) { return xmedia_io_le24(io); }
int le32(xmedia_io_t *io) { return xmedia_io_le32(io); }
int byte(xmedia_io_t *io) { return xmedia_io_byte(io); }

TEST(ValueReaders, DecodeLittleEndianAndReportShortReads) {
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
        MemoryIo m(c.bytes);
        EXPECT_EQ(c.read(m.io()), c.expected) << c.name;
        EXPECT_EQ(m.io()->error, c.error) << c.name;
        EXPECT_EQ(m.pos(), c.pos_after) << c.name;
    }
}

// The last byte is the most significant, so 0x80 there makes the result negative. Seven bytes and
// eight 0xFF bytes both return -1, and only the flag separates them.
TEST(ValueReaders, Le64) {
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
        MemoryIo m(c.bytes);
        EXPECT_EQ(xmedia_io_le64(m.io()), c.expected);
        EXPECT_EQ(m.io()->error, c.error);
    }
}

// A null buffer turns a read into a relative move that returns the new position: 100 + 20 = 120,
// then 120 - 40 = 80. Unlike a direct seek to a new nonzero position, it leaves a set error flag
// alone.
TEST(ByteStream, SkipWithNullBufferReturnsPositionAndKeepsError) {
    MemoryIo m(Bytes(200, 0));
    xmedia_io_seek(m.io(), 100, SEEK_SET);
    m.io()->error = 1;
    EXPECT_EQ(xmedia_io_read(m.io(), nullptr, 20), 120);
    EXPECT_EQ(m.io()->error, 1);
    EXPECT_EQ(xmedia_io_read(m.io(), nullptr, -40), 80);
    EXPECT_EQ(m.io()->error, 1);
}

TEST(ByteStream, ReadOfZeroBytesClearsError) {
    MemoryIo m(Bytes(4, 0));
    m.io()->error = 1;
    // The buffer must be non-null here, since a null one would select the skip path, which keeps
    // the flag.
    uint8_t b;
    EXPECT_EQ(xmedia_io_read(m.io(), &b, 0), 0);
    EXPECT_EQ(m.io()->error, 0);
}

// The flag is cleared when the seek's result differs from the starting position and is not 0. A
// caller that rewinds to the start therefore still sees an earlier error.
TEST(ByteStream, SeekClearsErrorOnlyWhenMovingElsewhereThanZero) {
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
        MemoryIo m(Bytes(10, 0));
        xmedia_io_seek(m.io(), c.from, SEEK_SET);
        m.io()->error = 1;
        xmedia_io_seek(m.io(), c.to, SEEK_SET);
        EXPECT_EQ(m.io()->error, c.error_after) << c.name;
    }
}

TEST(ByteStream, EverySeekCostsTwoBackendCalls) {
    MemoryIo m(Bytes(10, 0));
    EXPECT_EQ(xmedia_io_seek(m.io(), 3, SEEK_SET), 3);
    EXPECT_EQ(m.seeks, 2);
}

TEST(ByteStream, LengthIsMeasuredOnceAndKeepsPosition) {
    MemoryIo m(Bytes(1234, 0));
    xmedia_io_seek(m.io(), 17, SEEK_SET);
    // Taken after the seek to 17, so that its backend calls are not counted; the 6 below equals
    // three seeks at two calls each.
    int before = m.seeks;
    EXPECT_EQ(xmedia_io_length(m.io()), 1234);
    EXPECT_EQ(m.pos(), 17);
    EXPECT_EQ(m.seeks - before, 6);
    EXPECT_EQ(xmedia_io_length(m.io()), 1234);
    EXPECT_EQ(m.seeks - before, 6) << "second call must use the cache";
    m.bytes().resize(5000);
    EXPECT_EQ(xmedia_io_length(m.io()), 1234) << "the cache is never invalidated";
}

// A cached length of 0 cannot be told from one not yet measured, so an empty stream costs backend
// seeks on every call.
TEST(ByteStream, EmptyStreamIsMeasuredAgain) {
    MemoryIo m;
    EXPECT_EQ(xmedia_io_length(m.io()), 0);
    int before = m.seeks;
    EXPECT_EQ(xmedia_io_length(m.io()), 0);
    EXPECT_GT(m.seeks, before);
}

TEST(ByteStream, StreamWithoutSeekAnswersMinusOne) {
    MemoryIo m(Bytes(10, 0));
    m.no_seek = true;
    m.refresh();
    EXPECT_EQ(xmedia_io_seekable(m.io()), 0);
    EXPECT_EQ(xmedia_io_seek(m.io(), 3, SEEK_SET), -1);
    // Skipping depends on seeking, so it fails here too, while le16 below returns 0, the value of
    // two zero bytes, rather than -1.
    EXPECT_EQ(xmedia_io_read(m.io(), nullptr, 3), -1);
    EXPECT_EQ(xmedia_io_length(m.io()), -1);
    EXPECT_EQ(xmedia_io_le16(m.io()), 0) << "reads still work";
}

TEST(ByteStream, WriteSetsErrorOnShortWrite) {
    MemoryIo m;
    m.read_only = true;
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(xmedia_io_write(m.io(), b, 4), -1);
    EXPECT_EQ(m.io()->error, 1);
    m.read_only = false;
    // The flag is not reset by hand: the successful write itself must clear it.
    EXPECT_EQ(xmedia_io_write(m.io(), b, 4), 4);
    EXPECT_EQ(m.io()->error, 0);
}

TEST(PosixBackend, OpensReadsSeeksAndMeasures) {
    testing_io::TempDir dir;
    std::string path = dir.path("f.bin");
    testing_io::write_file(path, {0x01, 0x02, 0x03, 0x04, 0x05});
    xmedia_io_t *io = asf_posix_io_open(path.c_str(), O_RDONLY);
    // Fatal on failure, because the following lines dereference io.
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error, 0);
    EXPECT_EQ(io->length, 0);
    EXPECT_EQ(xmedia_io_seekable(io), 1);
    EXPECT_EQ(xmedia_io_le16(io), 0x0201);
    // Measuring must restore the position: le16 left it at 2, the zero-offset SEEK_CUR confirms
    // that, and le24 then takes the last three bytes, so the byte read meets the end.
    EXPECT_EQ(xmedia_io_length(io), 5);
    EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_CUR), 2);
    EXPECT_EQ(xmedia_io_le24(io), 0x050403);
    EXPECT_EQ(xmedia_io_byte(io), 255);
    EXPECT_EQ(io->error, 1);
    uint8_t b = 9;
    EXPECT_EQ(xmedia_io_write(io, &b, 1), -1) << "opened read-only";
    asf_posix_io_close(io);
}

// A failed open is reported only by the null result, for a null path as for a missing one, so
// there is no stream whose error flag could be checked.
TEST(PosixBackend, MissingFileGivesNull) {
    EXPECT_EQ(asf_posix_io_open("/nonexistent/dir/file.asf", O_RDONLY), nullptr);
    EXPECT_EQ(asf_posix_io_open(nullptr, O_RDONLY), nullptr);
}

}  // namespace
