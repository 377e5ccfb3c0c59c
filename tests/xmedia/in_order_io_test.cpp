// The in-order stream: a source read once, in order (a pipe, an app's
// stream of unknown length). What it keeps of the start, what it serves
// from its window, what it refuses; a whole demux over it gives what the
// file stream gives; a real pipe read through it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <asfkit/asf.h>
#include <asfkit/asf_tags.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/memory_io.h"
#include "xmedia/in_order_io.h"

using testing_io::Bytes;

namespace {

Bytes numbered(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i ^ (i >> 8));
    return b;
}

// Bytes handed out in order, at most `chunk` per call as a pipe may; every
// call's place is checked to follow the last.
struct Feed {
    Bytes bytes;
    size_t chunk = 1000;
    size_t given = 0;
    int calls = 0;
    bool fail = false;  // the next call fails

    static int64_t next(void *self, void *p, int64_t n, int64_t least) {
        Feed &f = *static_cast<Feed *>(self);
        ++f.calls;
        if (f.fail) {
            f.fail = false;
            return -1;
        }
        int64_t done = 0;
        while (done < least && f.given < f.bytes.size()) {
            const size_t step = std::min({static_cast<size_t>(n - done), f.chunk, f.bytes.size() - f.given});
            std::memcpy(static_cast<uint8_t *>(p) + done, f.bytes.data() + f.given, step);
            f.given += step;
            done += static_cast<int64_t>(step);
        }
        return done;
    }
    asfkit::SequentialReader reader() { return asfkit::SequentialReader{this, next, nullptr}; }
};

class Stream {
public:
    Stream(Feed &feed, int64_t keep, int capacity) : io_(asfkit::in_order_open(feed.reader(), keep, capacity)) {}
    ~Stream() { asfkit::in_order_close(io_); }
    xmedia_io_t *io() const { return io_; }

private:
    xmedia_io_t *io_;
};

TEST(InOrderStream, KeepsItsStartServesItsWindowAndRefusesWhatIsGone) {
    Feed feed;
    feed.bytes = numbered(50000);
    Stream s(feed, 3000, 4096);
    xmedia_io_t *io = s.io();
    Bytes buf(20000);
    // A table of seeks and reads in the order a reader makes them: the
    // header, back to it, forward over a gap, back into what is gone.
    const struct {
        int64_t at;
        int size;
        int64_t got;  // -1: the seek is refused
    } steps[] = {
        {0, 30, 30},       {0, 16, 16},          {10, 2990, 2990},  {0, 3000, 3000},   // kept
        {2500, 2000, 2000},                                                          // head, then the window
        {20000, 100, 100}, {20050, 10, 10},                                          // forward: the gap dropped
        {100, 10, 10},                                                               // the head again
        {9000, 10, -1},                                                              // dropped: refused
        {20100, 12000, 12000},                                                       // larger than the window
        {32100, 0, 0},     {49990, 100, 10},    {50000, 10, 0},                      // to the end
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(std::to_string(st.at) + "+" + std::to_string(st.size));
        if (st.got < 0) {
            errno = 0;
            EXPECT_EQ(xmedia_io_seek(io, st.at, SEEK_SET), -1);
            EXPECT_EQ(errno, ESPIPE);
            continue;
        }
        ASSERT_EQ(xmedia_io_seek(io, st.at, SEEK_SET), st.at);
        ASSERT_EQ(xmedia_io_read(io, buf.data(), st.size), st.got);
        EXPECT_EQ(0, std::memcmp(buf.data(), feed.bytes.data() + st.at, static_cast<size_t>(st.got)));
    }
    EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_END), -1) << "no length to count from";
    EXPECT_EQ(xmedia_io_length(io), -1);
    uint8_t b = 1;
    EXPECT_EQ(xmedia_io_write(io, &b, 1), -1);
    EXPECT_EQ(feed.given, feed.bytes.size()) << "each byte was taken once";
}

// The kept start can be set once the header's size is known: more keeps
// what the window still holds; fewer drops the rest.
TEST(InOrderStream, KeepCanBeChangedWhileTheWindowHoldsTheBytes) {
    Feed feed;
    feed.bytes = numbered(100000);
    Stream s(feed, 100, 8192);
    Bytes buf(9000);
    ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 30), 30);  // one fill: 8 KiB
    ASSERT_TRUE(asfkit::in_order_keep(s.io(), 6000));
    ASSERT_EQ(xmedia_io_seek(s.io(), 20000, SEEK_SET), 20000);
    ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 10), 10);
    ASSERT_EQ(xmedia_io_seek(s.io(), 100, SEEK_SET), 100);
    ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 5900), 5900);
    EXPECT_EQ(0, std::memcmp(buf.data(), feed.bytes.data() + 100, 5900));
    EXPECT_EQ(xmedia_io_seek(s.io(), 6000, SEEK_SET), -1) << "beyond what is kept";
    ASSERT_TRUE(asfkit::in_order_keep(s.io(), 50));
    EXPECT_EQ(xmedia_io_seek(s.io(), 60, SEEK_SET), -1) << "dropped";
    EXPECT_EQ(xmedia_io_seek(s.io(), 49, SEEK_SET), 49);
}

// A failed read of the source is a short read (-1 when nothing came); the
// stream reads on at the next call.
TEST(InOrderStream, AFailedReadIsShortAndTheNextGoesOn) {
    Feed feed;
    feed.bytes = numbered(10000);
    Stream s(feed, 0, 1024);
    Bytes buf(2000);
    feed.fail = true;
    EXPECT_EQ(xmedia_io_read(s.io(), buf.data(), 10), -1);
    EXPECT_EQ(s.io()->error, 1);
    ASSERT_EQ(xmedia_io_read(s.io(), buf.data(), 1500), 1500);
    EXPECT_EQ(0, std::memcmp(buf.data(), feed.bytes.data(), 1500));
}

// What a demux of a corpus file gives over the in-order stream (the
// header kept, the tags read from it again, then every packet in order) is
// what it gives over the file stream.
struct Demux {
    int tags = -1;
    int pictures = -1;
    std::vector<std::string> objects;
};

Demux demux(xmedia_io_t *io, bool in_order) {
    Demux out;
    asf_context_t *ctx = asf_create(io, asf_utf16le_to_utf8);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    if (asf_check(ctx) == 1) {
        if (in_order) {
            // The Header Object's size, as the Java entry keeps it.
            uint8_t size[8];
            xmedia_io_read(io, size, 8);
            int64_t n = 0;
            for (int i = 0; i < 8; ++i) n |= static_cast<int64_t>(size[i]) << (8 * i);
            asfkit::in_order_keep(io, n + 50);
        }
        xmedia_io_seek(io, 0, SEEK_SET);
        int64_t data_size = 0;
        if (asf_parseheader_only(ctx, &data_size) == 0) {
            out.tags = asf_tag_count(ctx);
            out.pictures = asf_picture_count(ctx);
            for (;;) {
                xmedia_packet_t *pkt = nullptr;
                const int r = asf_parse(ctx, &pkt);
                if (pkt != nullptr) {
                    int size = 0;
                    const uint8_t *data = asf_packet_data(pkt, &size);
                    uint32_t sum = 0;
                    for (int i = 0; i < size; ++i) sum = sum * 31 + data[i];
                    out.objects.push_back(std::to_string(asf_stream_id(asf_stream_from_packet(pkt))) + " " +
                                          std::to_string(asf_packet_pts(pkt, ctx)) + " " + std::to_string(size) +
                                          " " + std::to_string(sum));
                    asf_packet_unref(pkt);
                }
                if (r == 1) break;
            }
        }
    }
    asf_destroy(ctx);
    return out;
}

TEST(InOrderStream, ADemuxGivesWhatTheFileStreamGives) {
    for (const std::string &name : testing_io::corpus_media_files()) {
        SCOPED_TRACE(name);
        const std::string path = testing_io::corpus_path(name);
        xmedia_io_t *file = asf_file_io_open(path.c_str(), O_RDONLY);
        ASSERT_NE(file, nullptr);
        const Demux want = demux(file, false);
        asf_file_io_close(file);
        Feed feed;
        feed.bytes = testing_io::read_file(path);
        feed.chunk = 777;  // odd pieces, as a pipe hands them out
        Stream s(feed, INT64_MAX, 256 * 1024);
        const Demux got = demux(s.io(), true);
        EXPECT_EQ(got.tags, want.tags);
        EXPECT_EQ(got.pictures, want.pictures);
        EXPECT_EQ(got.objects, want.objects);
    }
}

// A real pipe, written by another thread in pieces while it is read.
TEST(InOrderStream, ReadsAPipeAsItIsWritten) {
    const Bytes bytes = numbered(300000);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        for (size_t at = 0; at < bytes.size(); at += 5000) {
            const size_t n = std::min<size_t>(5000, bytes.size() - at);
            if (::write(fds[1], bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
        }
        ::close(fds[1]);
    });
    xmedia_io_t *io = asfkit::in_order_open_fd(fds[0], 1000, 256 * 1024);
    Bytes got(bytes.size() + 10);
    int64_t n = 0;
    for (int64_t r; (r = xmedia_io_read(io, got.data() + n, 7001)) > 0;) n += r;
    writer.join();
    EXPECT_EQ(n, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data(), bytes.size()));
    ASSERT_EQ(xmedia_io_seek(io, 10, SEEK_SET), 10);
    EXPECT_EQ(xmedia_io_byte(io), bytes[10]) << "the kept start";
    asfkit::in_order_close(io);
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), 0) << "the descriptor stays the caller's";
    ::close(fds[0]);
}

}  // namespace
