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
#include <string>
#include <vector>

#include "support/memory_io.h"

static_assert(sizeof(off_t) == 8, "the test needs 64-bit file offsets");

namespace {

constexpr int64_t k2GiB = int64_t{1} << 31;
constexpr int64_t k4GiB = int64_t{1} << 32;

using testing_io::Bytes;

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

TEST(LargeFile, PosixStreamWritesSeeksAndReadsBeyond4GiB) {
    testing_io::TempDir dir;
    SparseFile f(dir, "big.bin", kFileSize);
    ASSERT_TRUE(f.ok()) << "cannot make a sparse file of " << kFileSize << " bytes";

    xmedia_io_t *io = asf_posix_io_open(f.path().c_str(), O_RDWR);
    ASSERT_NE(io, nullptr) << "large-file open failed";
    for (int64_t at : kPositions) {
        ASSERT_EQ(xmedia_io_seek(io, at, SEEK_SET), at);
        Bytes m = marker(at);
        EXPECT_EQ(xmedia_io_write(io, m.data(), 8), 8) << at;
        EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_CUR), at + 8);
    }
    asf_posix_io_close(io);
    for (int64_t at : kPositions) EXPECT_EQ(f.get(at, 8), marker(at)) << "written at " << at;
    EXPECT_EQ(f.size(), kFileSize) << "writes inside the file do not grow it";

    io = asf_posix_io_open(f.path().c_str(), O_RDONLY);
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
    asf_posix_io_close(io);
}

TEST(LargeFile, LengthAndRelativeMovesBeyond4GiB) {
    testing_io::TempDir dir;
    SparseFile f(dir, "big.bin", kFileSize);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.put(kFileSize - 8, marker(kFileSize - 8)));
    xmedia_io_t *io = asf_posix_io_open(f.path().c_str(), O_RDONLY);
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
    asf_posix_io_close(io);
}

// Without the large-file flag a 32-bit process gets EOVERFLOW from open on
// a file beyond 2 GiB; on 32-bit ARM Linux the flag is 0x20000. (Under
// user-mode emulation the 64-bit host kernel never refuses, and reports no
// flag back through fcntl, so there only the value of the constant shows.)
TEST(LargeFile, OpenBeyond2GiB) {
#if defined(__arm__) && defined(__linux__)
    EXPECT_EQ(O_LARGEFILE, 0x20000);
#endif
    testing_io::TempDir dir;
    SparseFile f(dir, "big.bin", k2GiB + 1);
    ASSERT_TRUE(f.ok());
    xmedia_io_t *io = asf_posix_io_open(f.path().c_str(), O_RDONLY);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(xmedia_io_length(io), k2GiB + 1);
    EXPECT_EQ(xmedia_io_seek(io, k2GiB, SEEK_SET), k2GiB);
    EXPECT_EQ(xmedia_io_byte(io), 0);
    EXPECT_EQ(io->error, 0);
    asf_posix_io_close(io);
}

}  // namespace
