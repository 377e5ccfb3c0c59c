// The buffered file and descriptor streams and the memory stream: what they
// cost in system calls, the descriptor rules of asf_fd_io_open, what a failed
// system call gives, and the memory stream's view of the caller's bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asfkit/xmedia.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "support/backends.h"
#include "support/memory_io.h"
#include "xmedia/buffered_io.h"
#include "xmedia/sys_io.h"

using testing_io::Backend;
using testing_io::Bytes;
using testing_io::StreamOver;

namespace {

Bytes numbered(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i ^ (i >> 8));
    return b;
}

// Counts the system calls made while it lives.
class SysCalls {
public:
    SysCalls() { asfkit::test_fail_sys_call_at(0, false); }
    ~SysCalls() { asfkit::test_fail_sys_call_at(0, false); }
    long count() const { return asfkit::test_sys_call_count(); }
};

class BufferedStream : public ::testing::TestWithParam<Backend> {};

// Position queries and seeks are answered from memory; a read inside what
// was read ahead is a copy; a read outside refills; a read as large as the
// buffer goes to the caller's block in one call.
TEST_P(BufferedStream, SystemCallsOnlyWhereTheBufferCannotAnswer) {
    const Bytes file = numbered(4 * asfkit::kReadAhead);
    StreamOver s(GetParam(), file);
    ASSERT_NE(s.io(), nullptr);
    Bytes buf(static_cast<size_t>(asfkit::kReadAhead) + 10);
    SysCalls calls;
    EXPECT_EQ(xmedia_io_le32(s.io()), 0x03020100);
    EXPECT_EQ(calls.count(), 1) << "the first read fills the buffer";
    for (int i = 0; i < 10; ++i) {  // inside the first 4 KiB
        ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 512), 512);
        xmedia_io_seek(s.io(), -256, SEEK_CUR);
        xmedia_io_read(s.io(), nullptr, 100);
    }
    EXPECT_EQ(xmedia_io_seek(s.io(), 0, SEEK_CUR), 4 + 10 * (512 - 156));
    EXPECT_EQ(xmedia_io_seek(s.io(), 3 * asfkit::kReadAhead, SEEK_SET), 3 * asfkit::kReadAhead);
    EXPECT_EQ(calls.count(), 1) << "reads inside the buffer, queries and seeks make no call";
    ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 3200), 3200);
    EXPECT_EQ(calls.count(), 2) << "a read outside the buffer refills it";
    EXPECT_EQ(0, std::memcmp(buf.data(), file.data() + 3 * asfkit::kReadAhead, 3200));
    ASSERT_EQ(xmedia_io_seek(s.io(), 7, SEEK_SET), 7);
    ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), asfkit::kReadAhead + 10), asfkit::kReadAhead + 10);
    EXPECT_EQ(calls.count(), 3) << "a read larger than the buffer is one call into the caller's block";
    EXPECT_EQ(0, std::memcmp(buf.data(), file.data() + 7, buf.size()));
    EXPECT_EQ(xmedia_io_length(s.io()), static_cast<int64_t>(file.size()));
    // A file opened by path knows its length from the open's status.
    EXPECT_EQ(calls.count(), GetParam() == Backend::File ? 3 : 4) << "measuring asks for the size once";
}

// The first fill, of a stream and after a seek away from the buffer, is
// small (4 KiB), and fills that go on where the last ended double up to the
// full read-ahead: a header-only open, or a seek and a few small reads, cost
// little, a sequential read soon runs on full windows. A hop forward keeps
// the fill as it was. Every byte served across the changing windows is the
// file's.
TEST_P(BufferedStream, FillsStartSmallAndGrowBack) {
    const Bytes file = numbered(6 * asfkit::kReadAhead);
    StreamOver s(GetParam(), file);
    ASSERT_NE(s.io(), nullptr);
    Bytes buf(1024);
    SysCalls calls;
    ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 4), 4);
    EXPECT_EQ(asfkit::test_sys_bytes_read(), 4096) << "the first fill of a stream";
    const int64_t from = 3 * asfkit::kReadAhead + 5;
    ASSERT_EQ(xmedia_io_seek(s.io(), from, SEEK_SET), from);
    // KiB read from there on, and the calls made by then (the one at 0
    // included): fills of 4, 8, 16, 32, 64, then 128 KiB.
    const struct {
        int kib;
        long calls;
    } points[] = {{4, 2},  {5, 3},  {12, 3},  {13, 4},  {28, 4},  {29, 5},
                  {60, 5}, {61, 6}, {124, 6}, {125, 7}, {252, 7}, {253, 8}};
    int kib = 0;
    for (const auto &p : points) {
        for (; kib < p.kib; ++kib) {
            ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 1024), 1024);
            ASSERT_EQ(0, std::memcmp(buf.data(), file.data() + from + kib * 1024, 1024)) << "KiB " << kib;
        }
        EXPECT_EQ(calls.count(), p.calls) << "after " << kib << " KiB";
    }
    // The first 4 KiB stay kept beside the window; a seek back to 5000 is
    // away from the buffer again; hops forward within a read-ahead keep the
    // fill, going on doubles it.
    const struct {
        int64_t at;
        int64_t fill;  // bytes the fill there reads
    } steps[] = {{100, 0}, {5000, 4096}, {5000 + 6000, 4096}, {5000 + 10096, 8192}, {5000 + 30000, 8192}};
    for (const auto &st : steps) {
        ASSERT_EQ(xmedia_io_seek(s.io(), st.at, SEEK_SET), st.at);
        const int64_t before = asfkit::test_sys_bytes_read();
        ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 1024), 1024);
        EXPECT_EQ(0, std::memcmp(buf.data(), file.data() + st.at, 1024));
        EXPECT_EQ(asfkit::test_sys_bytes_read() - before, st.fill) << "at " << st.at;
    }
    EXPECT_EQ(calls.count(), 12);
    // A read straight into the caller's block does not make the fills
    // behind it large: they go on doubling from where they were.
    ASSERT_EQ(xmedia_io_seek(s.io(), 4100, SEEK_SET), 4100);  // back: elsewhere
    ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 1024), 1024);  // 4 KiB
    const int large = asfkit::kReadAhead + 64 * 1024;
    Bytes big(static_cast<size_t>(large));
    ASSERT_EQ(xmedia_io_read(s.io(), big.data(), large), large);
    EXPECT_EQ(0, std::memcmp(big.data(), file.data() + 5124, big.size()));
    const int64_t after = xmedia_io_seek(s.io(), 0, SEEK_CUR);
    for (int k = 0; k < 100; ++k) {
        ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 1024), 1024);
        ASSERT_EQ(0, std::memcmp(buf.data(), file.data() + after + k * 1024, 1024)) << "KiB " << k;
    }
    EXPECT_EQ(calls.count(), 12 + 6) << "4 KiB, the direct read, then fills of 8, 16, 32 and 64 KiB";
}

// A value read through the window (a picture in a header, smaller than
// the read-ahead) is read as asked, and the fill behind it stays small: an
// open that reads the header reads little beyond it.
TEST_P(BufferedStream, ALargeValueDoesNotEnlargeTheFillBehindIt) {
    const Bytes file = numbered(2 * asfkit::kReadAhead);
    StreamOver s(GetParam(), file);
    Bytes buf(100 * 1024);
    SysCalls calls;
    ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 1000), 1000);
    ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 90 * 1024), 90 * 1024);
    EXPECT_EQ(0, std::memcmp(buf.data(), file.data() + 1000, 90 * 1024));
    ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 100), 100);
    EXPECT_EQ(0, std::memcmp(buf.data(), file.data() + 1000 + 90 * 1024, 100));
    EXPECT_EQ(calls.count(), 3);
    EXPECT_EQ(asfkit::test_sys_bytes_read(), 1000 + 90 * 1024 + 16 * 1024)
        << "4 KiB, the value's bytes beyond them, then a fill of 16 KiB";
}

// A failed system call gives -1 when nothing was read (the value readers'
// -1 and 255, error set), the bytes before it otherwise; the stream reads on
// once the fault is gone.
TEST_P(BufferedStream, FailedSystemCallsYieldShortReads) {
    const Bytes file = numbered(1000);
    StreamOver s(GetParam(), file);
    Bytes buf(100);
    {
        SysCalls calls;
        asfkit::test_fail_sys_call_at(1, false);
        EXPECT_EQ(xmedia_io_read(s.io(), buf.data(), 10), -1);
        EXPECT_EQ(s.io()->error, 1);
    }
    EXPECT_EQ(xmedia_io_seek(s.io(), 0, SEEK_CUR), 0);
    EXPECT_EQ(xmedia_io_le16(s.io()), 0x0100);
    ASSERT_EQ(xmedia_io_seek(s.io(), 2000, SEEK_SET), 2000);
    {
        SysCalls calls;
        asfkit::test_fail_sys_call_at(1, false);
        EXPECT_EQ(xmedia_io_byte(s.io()), 255);
        EXPECT_EQ(s.io()->error, 1);
        asfkit::test_fail_sys_call_at(1, false);
        EXPECT_EQ(xmedia_io_seek(s.io(), -10, SEEK_END), -1) << "the size cannot be had";
    }
    // Half of the bytes, then the rest in a second call: a short transfer
    // is not a failure.
    ASSERT_EQ(xmedia_io_seek(s.io(), 990, SEEK_SET), 990);
    {
        SysCalls calls;
        asfkit::test_fail_sys_call_at(1, true);
        EXPECT_EQ(xmedia_io_read(s.io(), buf.data(), 10), 10);
        EXPECT_EQ(s.io()->error, 0);
        EXPECT_EQ(0, std::memcmp(buf.data(), file.data() + 990, 10));
    }
}

INSTANTIATE_TEST_SUITE_P(Buffered, BufferedStream, ::testing::Values(Backend::File, Backend::Fd, Backend::FdRange),
                         testing_io::BackendName());

TEST(FileStream, MissingFileGivesNull) {
    errno = 0;
    EXPECT_EQ(asf_file_io_open("/nonexistent/dir/file.asf", O_RDONLY), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(asf_file_io_open(nullptr, O_RDONLY), nullptr);
    asf_file_io_close(nullptr);
    asf_fd_io_close(nullptr);
    asf_memory_io_close(nullptr);
}

// The caller's descriptor stays open after the close, its offset is where
// the caller left it, and positions count from 0 (or from that offset with
// ASF_FD_IO_FROM_CURRENT).
TEST(FdStream, KeepsTheCallersDescriptorAndItsOffset) {
    testing_io::TempDir dir;
    const std::string path = dir.path("f.bin");
    const Bytes file = numbered(5000);
    testing_io::write_file(path, file);
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 1000, SEEK_SET), 1000);
    for (int flags : {0, ASF_FD_IO_FROM_CURRENT}) {
        const int64_t origin = flags == 0 ? 0 : 1000;
        xmedia_io_t *io = asf_fd_io_open(fd, flags);
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_CUR), 0);
        EXPECT_EQ(xmedia_io_byte(io), file[origin]);
        EXPECT_EQ(xmedia_io_length(io), 5000 - origin);
        ASSERT_EQ(xmedia_io_seek(io, 10, SEEK_SET), 10);
        const uint8_t mark = static_cast<uint8_t>(0xA0 + flags);
        EXPECT_EQ(xmedia_io_write(io, &mark, 1), 1);
        asf_fd_io_close(io);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1000) << "the descriptor's offset is untouched";
        uint8_t back = 0;
        EXPECT_EQ(::pread(fd, &back, 1, origin + 10), 1);
        EXPECT_EQ(back, mark);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), 0) << "the descriptor is still open";
    ::close(fd);
}

TEST(FdStream, RefusesWhatItCannotPosition) {
    EXPECT_EQ(asf_fd_io_open(-1, 0), nullptr);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    EXPECT_EQ(asf_fd_io_open(pipe_fds[0], 0), nullptr) << "a pipe has no offset";
    EXPECT_EQ(::fcntl(pipe_fds[0], F_GETFD), 0) << "and is not closed either";
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    testing_io::TempDir dir;
    testing_io::write_file(dir.path("f"), Bytes(4, 0));
    int fd = ::open(dir.path("f").c_str(), O_RDONLY);
    EXPECT_EQ(asf_fd_io_open(fd, 2), nullptr) << "unknown flag";
    ::close(fd);
}

// A part of a descriptor: its bytes only, whatever lies around them; a
// length of -1 runs to the end of the file, a file shorter than the part
// ends it early; no write gets through; the descriptor stays as it was.
TEST(FdRangeStream, ShowsItsPartOnly) {
    testing_io::TempDir dir;
    const std::string path = dir.path("f.bin");
    const Bytes file = numbered(5000);
    testing_io::write_file(path, file);
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 123, SEEK_SET), 123);
    const struct {
        int64_t offset, length, shown;
    } cases[] = {{1000, 2000, 2000}, {1000, -1, 4000}, {4000, 2000, 1000}, {0, 0, 0}, {6000, 10, 0}, {0, 5000, 5000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        xmedia_io_t *io = asf_fd_io_open_range(fd, c.offset, c.length, 0);
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(xmedia_io_length(io), c.shown);
        Bytes buf(6000, 0);
        EXPECT_EQ(xmedia_io_read(io, buf.data(), 6000), c.shown);
        EXPECT_EQ(xmedia_io_seek(io, -1, SEEK_END), c.shown - 1 >= 0 ? c.shown - 1 : -1);
        if (c.shown > 0) {
            EXPECT_EQ(0, std::memcmp(buf.data(), file.data() + c.offset, static_cast<size_t>(c.shown)));
            EXPECT_EQ(xmedia_io_byte(io), file[static_cast<size_t>(c.offset + c.shown - 1)]);
        }
        ASSERT_EQ(xmedia_io_seek(io, 0, SEEK_SET), 0);
        const uint8_t mark = 0xEE;
        errno = 0;
        EXPECT_EQ(xmedia_io_write(io, &mark, 1), -1);
        EXPECT_EQ(errno, EBADF);
        asf_fd_io_close(io);
    }
    EXPECT_EQ(testing_io::read_file(path), file) << "nothing written";
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 123) << "the descriptor's offset is untouched";
    EXPECT_EQ(::fcntl(fd, F_GETFD), 0) << "the descriptor is still open";
    // What it refuses, and why.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const struct {
        int fd;
        int64_t offset, length;
        int flags, err;
    } refused[] = {{-1, 0, 10, 0, EBADF},        {fd, -1, 10, 0, EINVAL},         {fd, 0, -2, 0, EINVAL},
                   {fd, 0, 10, 1, EINVAL},       {fd, INT64_MAX, 1, 0, EINVAL},   {pipe_fds[0], 0, 10, 0, ESPIPE}};
    for (const auto &r : refused) {
        errno = 0;
        EXPECT_EQ(asf_fd_io_open_range(r.fd, r.offset, r.length, r.flags), nullptr) << r.offset << "+" << r.length;
        EXPECT_EQ(errno, r.err) << r.offset << "+" << r.length;
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::close(fd);
}

// The memory stream reads the caller's bytes where they are: a change to
// them shows through (no copy was made). It never writes.
TEST(MemoryStream, ReadsTheCallersBytesInPlace) {
    Bytes data = numbered(100);
    xmedia_io_t *io = asf_memory_io_open(data.data(), static_cast<int64_t>(data.size()));
    ASSERT_NE(io, nullptr);
    data[3] = 0x77;
    EXPECT_EQ(xmedia_io_le32(io), 0x77020100);
    uint8_t b = 1;
    EXPECT_EQ(xmedia_io_write(io, &b, 1), -1);
    EXPECT_EQ(io->error, 1);
    EXPECT_EQ(data[4], 4);
    EXPECT_EQ(xmedia_io_seek(io, INT64_MAX, SEEK_SET), INT64_MAX);
    EXPECT_EQ(xmedia_io_seek(io, 1, SEEK_CUR), -1) << "no position beyond INT64_MAX";
    EXPECT_EQ(xmedia_io_byte(io), 255);
    asf_memory_io_close(io);
    EXPECT_EQ(asf_memory_io_open(nullptr, 1), nullptr);
    EXPECT_EQ(asf_memory_io_open(data.data(), -1), nullptr);
    io = asf_memory_io_open(nullptr, 0);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(xmedia_io_length(io), 0);
    asf_memory_io_close(io);
}

}  // namespace
