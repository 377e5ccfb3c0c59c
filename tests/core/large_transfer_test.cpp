// Transfers beyond what one system call moves: Linux moves at most 0x7FFFF000
// bytes per read or write, so a count above it (an int can ask for up to
// 2^31 - 1) must be continued, in the streams and in the header editor, or a
// 2 GiB body comes back short. The big buffers cost no memory: a source is
// an untouched private mapping (every page the shared zero page), and a
// destination is one small shared block mapped over and over. Sparse files
// stay sparse: the editor's stream below punches a hole for zero bytes
// instead of writing them.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asfkit/asfkit.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/asf_writer.h"
#include "support/backends.h"
#include "support/header_objects.h"
#include "support/memory_io.h"

namespace {

using fixture::Writer;
using testing_io::Backend;
using testing_io::Bytes;

constexpr int64_t kLinuxMaxTransfer = 0x7FFFF000;
// Above Linux's per-call limit and below the editor's documented one
// (an Object Size below 2^31).
constexpr int kBigBody = 2147480000;

bool address_space_for_2gib() { return sizeof(void *) >= 8; }

// n bytes of zeros that cost no memory while only read.
class ZeroSource {
public:
    explicit ZeroSource(size_t n) : n_(n) {
        void *p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        p_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    }
    bool holds(const void *p, size_t len) const {
        auto *b = static_cast<const uint8_t *>(p);
        return p_ != nullptr && b >= p_ && len <= n_ && b - p_ <= static_cast<ptrdiff_t>(n_ - len);
    }
    ~ZeroSource() {
        if (p_ != nullptr) ::munmap(p_, n_);
    }
    const uint8_t *get() const { return p_; }

private:
    size_t n_;
    uint8_t *p_;
};

// n writable bytes backed by one 1 MiB block mapped again and again: what is
// written to it lands in the same few pages.
class AliasedSink {
public:
    explicit AliasedSink(size_t n) : n_((n + kSlice - 1) / kSlice * kSlice) {
        int fd = ::memfd_create("asfkit-sink", 0);
        if (fd < 0 || ::ftruncate(fd, kSlice) != 0) return;
        void *base = ::mmap(nullptr, n_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base != MAP_FAILED) {
            p_ = static_cast<uint8_t *>(base);
            for (size_t at = 0; at < n_ && p_ != nullptr; at += kSlice) {
                if (::mmap(p_ + at, kSlice, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
                    ::munmap(p_, n_);
                    p_ = nullptr;
                }
            }
        }
        ::close(fd);
    }
    ~AliasedSink() {
        if (p_ != nullptr) ::munmap(p_, n_);
    }
    uint8_t *get() const { return p_; }

private:
    static constexpr size_t kSlice = 1 << 20;
    size_t n_;
    uint8_t *p_ = nullptr;
};

class LargeTransfer : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (!address_space_for_2gib()) GTEST_SKIP() << "a 2 GiB buffer does not fit a 32-bit address space";
    }
};

// /dev/zero and /dev/null answer at most 0x7FFFF000 bytes per call, as files
// do: the largest count an int can ask for moves whole.
TEST_P(LargeTransfer, ReadsAndWritesOfTheLargestCountMoveWhole) {
    constexpr int kCount = INT32_MAX;
    static_assert(kCount > kLinuxMaxTransfer, "the count must exceed one call's transfer");
    {
        AliasedSink sink(static_cast<size_t>(kCount));
        ASSERT_NE(sink.get(), nullptr);
        testing_io::Stream zero(GetParam(), "/dev/zero");
        ASSERT_NE(zero.io(), nullptr);
        sink.get()[0] = 1;
        EXPECT_EQ(xmedia_io_read(zero.io(), sink.get(), kCount), kCount);
        EXPECT_EQ(zero.io()->error, 0);
        EXPECT_EQ(sink.get()[0], 0);
    }
    {
        ZeroSource source(static_cast<size_t>(kCount));
        ASSERT_NE(source.get(), nullptr);
        testing_io::Stream null(GetParam(), "/dev/null", true);
        ASSERT_NE(null.io(), nullptr);
        EXPECT_EQ(xmedia_io_write(null.io(), source.get(), kCount), kCount);
        EXPECT_EQ(null.io()->error, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, LargeTransfer, ::testing::ValuesIn(testing_io::file_backends()),
                         testing_io::BackendName());

// A sparse file behind a stream that moves at most 0x7FFFF000 bytes per
// transfer, as Linux does, and writes the zeros of a ZeroSource as a hole (so
// a 2 GiB body costs no disk). Reads and seeks go to the file as they are.
class SparseCappedIo {
public:
    // Bytes written from `zeros` are known to be zeros without reading them.
    SparseCappedIo(const std::string &path, const ZeroSource &zeros) : fd_(::open(path.c_str(), O_RDWR)), zeros_(zeros) {
        io_.handle = this;
        io_.read = do_read;
        io_.write = do_write;
        io_.seek = do_seek;
    }
    ~SparseCappedIo() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    xmedia_io_t *io() { return &io_; }
    int64_t disk_bytes() const {
        struct stat st;
        return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
    }

private:
    static SparseCappedIo &self(xmedia_io_t *io) { return *static_cast<SparseCappedIo *>(io->handle); }
    static int do_read(xmedia_io_t *io, void *buf, int size) {
        SparseCappedIo &s = self(io);
        ssize_t n = ::pread(s.fd_, buf, static_cast<size_t>(std::min<int64_t>(size, kLinuxMaxTransfer)), s.pos_);
        if (n > 0) s.pos_ += n;
        return static_cast<int>(n);
    }
    static int do_write(xmedia_io_t *io, const void *buf, int size) {
        SparseCappedIo &s = self(io);
        const int64_t n = std::min<int64_t>(size, kLinuxMaxTransfer);
        const auto *p = static_cast<const uint8_t *>(buf);
        if (s.zeros_.holds(p, static_cast<size_t>(n))) {
            struct stat st;
            if (::fstat(s.fd_, &st) != 0) return -1;
            if (s.pos_ + n > st.st_size && ::ftruncate(s.fd_, static_cast<off_t>(s.pos_ + n)) != 0) return -1;
            if (::fallocate(s.fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, s.pos_, n) != 0) return -1;
            s.pos_ += n;
            return static_cast<int>(n);
        }
        ssize_t w = ::pwrite(s.fd_, p, static_cast<size_t>(n), s.pos_);
        if (w > 0) s.pos_ += w;
        return static_cast<int>(w);
    }
    static int64_t do_seek(xmedia_io_t *io, int64_t offset, int whence) {
        SparseCappedIo &s = self(io);
        int64_t from = 0;
        if (whence == SEEK_CUR) from = s.pos_;
        if (whence == SEEK_END) {
            struct stat st;
            if (::fstat(s.fd_, &st) != 0) return -1;
            from = st.st_size;
        }
        if (from + offset < 0) return -1;
        s.pos_ = from + offset;
        return s.pos_;
    }

    int fd_;
    const ZeroSource &zeros_;
    int64_t pos_ = 0;
    xmedia_io_t io_{};
};

bool put(const std::string &path, int64_t at, const Bytes &bytes) {
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    ::close(fd);
    return n == static_cast<ssize_t>(bytes.size());
}

// A header {File Properties, Padding with a body of `body` bytes (a hole)},
// then a Data Object with one packet of 1024 bytes. Returns the data
// position.
int64_t make_sparse_asf(const std::string &path, int64_t body) {
    const Bytes file_props = fixture::file_properties({.data_packets = 1, .max_packet_size = 1024});
    const Bytes data = fixture::data_object({Bytes(1024, 0x5A)}, 1);
    const int64_t padding_pos = 30 + static_cast<int64_t>(file_props.size());
    const int64_t data_pos = padding_pos + 24 + body;
    const Bytes head = Writer()
                           .guid(ASF_Header_Object)
                           .u64(static_cast<uint64_t>(data_pos))
                           .u32(2)
                           .u8(1)
                           .u8(2)
                           .bytes(file_props)
                           .guid(ASF_Padding_Object)
                           .u64(static_cast<uint64_t>(24 + body))
                           .done();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(data_pos + static_cast<int64_t>(data.size()))) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok || !put(path, 0, head) || !put(path, data_pos, data)) return -1;
    return data_pos;
}

int64_t header_data_offset(xmedia_io_t *io) {
    asf_context_t *ctx = asf_create(io, nullptr);
    int64_t data_size = 0;
    int64_t offset = asf_parseheader_only(ctx, &data_size) == 0 ? asf_dataobject_offset(ctx) : -1;
    asf_destroy(ctx);
    return offset;
}

// The editor's limits hold in full: a body of 2,147,480,000 bytes is written
// whole in place of a small one (the tail moved by 2 GiB) and in place of
// itself, and read out whole. The file parses after each step, and stays
// sparse.
TEST(LargeTransferEditor, BodiesBeyondOneCallsTransferAreWrittenAndReadWhole) {
    if (!address_space_for_2gib()) GTEST_SKIP() << "a 2 GiB body does not fit a 32-bit address space";
    testing_io::TempDir dir;
    const std::string path = dir.path("big-body.asf");
    const int64_t small_data_pos = make_sparse_asf(path, 100);
    ASSERT_GT(small_data_pos, 0);
    ZeroSource body(static_cast<size_t>(kBigBody));
    ASSERT_NE(body.get(), nullptr);
    SparseCappedIo f(path, body);
    ASSERT_TRUE(f.ok());
    asf_context_t *ctx = asf_create(f.io(), nullptr);
    ASSERT_EQ(asf_set_header_object(ctx, ASF_Padding_Object, body.get(), kBigBody), ASF_EDIT_OK) << "grown";
    const int64_t big_data_pos = small_data_pos - 100 + kBigBody;
    EXPECT_EQ(header_data_offset(f.io()), big_data_pos + 50);
    EXPECT_EQ(xmedia_io_seek(f.io(), 0, SEEK_END), big_data_pos + 50 + 1024) << "the tail moved whole";
    ASSERT_EQ(asf_set_header_object(ctx, ASF_Padding_Object, body.get(), kBigBody), ASF_EDIT_OK) << "same length";
    EXPECT_EQ(header_data_offset(f.io()), big_data_pos + 50);
    EXPECT_LT(f.disk_bytes(), 64 << 20) << "the file stays sparse";

    int len = 0;
    auto *got = static_cast<uint8_t *>(asf_get_header_object(ctx, ASF_Padding_Object, &len));
    ASSERT_NE(got, nullptr) << "a 2 GiB body is read out whole";
    EXPECT_EQ(len, kBigBody);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[kBigBody - 1], 0);
    std::free(got);
    asf_destroy(ctx);
}

}  // namespace
