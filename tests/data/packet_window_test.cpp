// The packet reader's read-ahead: reading a packet's bytes in one transfer
// and parsing them from memory gives, call by call, what reading each field
// from the stream gives (results, objects, where the stream is left, its
// error flag), on clean, damaged and cut files, on the grid and streaming;
// and it costs a bounded number of backend calls per packet and no
// allocation per payload beyond the objects.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "asf/context_state.h"
#include "support/corpus_report.h"
#include "support/backends.h"
#include "support/corpus_tests.h"
#include "support/memory_io.h"
#include "xmedia/alloc.h"

namespace {

using testing_io::Bytes;
using testing_io::MemoryIo;

struct Step {
    int result;
    int stream = -1;
    int64_t pos = 0, pts = 0;
    int key = 0;
    Bytes data, ext;
    int64_t stream_pos;
    int error;
    bool operator==(const Step &o) const {
        return result == o.result && stream == o.stream && pos == o.pos && pts == o.pts && key == o.key &&
               data == o.data && ext == o.ext && stream_pos == o.stream_pos && error == o.error;
    }
};

struct Options {
    bool streaming = false;
    // After this many calls the caller moves the stream back by `back` bytes
    // (0: never), as a caller reading elsewhere would, then calls asf_reset.
    int move_after = 0;
    int64_t back = 0;
    bool read_elsewhere = false;  // between calls, through the same stream
};

// Over the tests' own stream, or (io) over one of the library's.
std::vector<Step> run(const Bytes &file, bool window, const Options &o, xmedia_io_t *io = nullptr) {
    MemoryIo mem(file);
    if (io == nullptr) io = mem.io();
    asf_context_t *ctx = asf_create(io, nullptr);
    asfkit::context_state(ctx)->window.off = !window;
    std::vector<Step> steps;
    int header = -1;
    corpus_report::capture_stdout([&] { header = asf_parseheader(ctx); });
    if (header == 0) {
        asf_set_streaming(ctx, o.streaming ? 1 : 0);
        const size_t max_calls = 2 * file.size() + 256;
        for (size_t calls = 0; calls < max_calls; ++calls) {
            if (o.move_after != 0 && calls == static_cast<size_t>(o.move_after)) {
                const int64_t here = xmedia_io_seek(io, 0, SEEK_CUR);
                xmedia_io_seek(io, here > o.back ? here - o.back : 0, SEEK_SET);
                asf_reset(ctx);
            }
            if (o.read_elsewhere && calls > 0) {
                // Another reader of the stream (a tag lookup) between two
                // calls, the position put back: its reads refill a buffered
                // stream's read-ahead under a window that views it.
                const int64_t here = xmedia_io_seek(io, 0, SEEK_CUR);
                uint8_t b[64];
                xmedia_io_seek(io, static_cast<int64_t>((calls * 7919) % file.size()), SEEK_SET);
                xmedia_io_read(io, b, sizeof b);
                xmedia_io_seek(io, here, SEEK_SET);
            }
            xmedia_packet_t *pkt = nullptr;
            Step s;
            s.result = asf_parse(ctx, &pkt);
            if (pkt != nullptr) {
                s.stream = asf_stream_id(asf_stream_from_packet(pkt));
                s.pos = asf_packet_pos(pkt);
                s.pts = pkt->pts;
                s.key = pkt->key;
                int size = 0;
                uint8_t *d = asf_packet_data(pkt, &size);
                s.data.assign(d, d + size);
                if (pkt->ext_data != nullptr) s.ext.assign(pkt->ext_data, pkt->ext_data + pkt->ext_size);
                asf_packet_unref(pkt);
            }
            s.stream_pos = xmedia_io_seek(io, 0, SEEK_CUR);
            s.error = io->error;
            steps.push_back(s);
            if (s.result == 1) break;
        }
    }
    asf_destroy(ctx);
    return steps;
}

void expect_same_reading(const Bytes &file, const Options &o, const std::string &what) {
    const std::vector<Step> direct = run(file, false, o);
    const std::vector<Step> windowed = run(file, true, o);
    ASSERT_EQ(windowed.size(), direct.size()) << what;
    for (size_t i = 0; i < direct.size(); ++i) {
        ASSERT_TRUE(windowed[i] == direct[i]) << what << ": call " << i << " result " << windowed[i].result << " vs "
                                              << direct[i].result << ", stream at " << windowed[i].stream_pos
                                              << " vs " << direct[i].stream_pos;
    }
}

// Copies of a corpus file with bytes changed in its data or cut short; the
// damage lands in packet headers, payload headers and media bytes alike.
std::vector<std::pair<std::string, Bytes>> damaged_copies(const Bytes &file, int64_t data_offset, int count) {
    std::vector<std::pair<std::string, Bytes>> out;
    std::mt19937 rng(12345);
    const size_t from = static_cast<size_t>(data_offset);
    if (from >= file.size()) return out;
    std::uniform_int_distribution<size_t> where(from, file.size() - 1);
    for (int i = 0; i < count; ++i) {
        Bytes b = file;
        std::string what;
        if (i % 4 == 3) {
            const size_t cut = where(rng);
            b.resize(cut);
            what = "cut at " + std::to_string(cut);
        } else {
            for (int k = 0; k < 1 + i % 3; ++k) {
                const size_t at = where(rng);
                b[at] = static_cast<uint8_t>(rng());
                what += " byte " + std::to_string(at);
            }
        }
        out.emplace_back(what, b);
    }
    return out;
}

int64_t data_offset_of(const Bytes &file) {
    MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    int64_t size = 0;
    int64_t off = asf_parseheader_only(ctx, &size) == 0 ? asf_dataobject_offset(ctx) : 0;
    asf_destroy(ctx);
    return off;
}

class PacketWindowCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(PacketWindowCorpus, ReadsAsTheStreamDoesOnCleanDamagedAndCutCopies) {
    const Bytes file = testing_io::read_file(testing_io::corpus_path(GetParam()));
    const int64_t data_offset = data_offset_of(file);
    for (bool streaming : {false, true}) {
        Options o;
        o.streaming = streaming;
        const std::string mode = streaming ? " streaming" : "";
        expect_same_reading(file, o, GetParam() + mode);
        for (const auto &c : damaged_copies(file, data_offset, 60)) expect_same_reading(c.second, o, c.first + mode);
    }
    // The caller moving the stream between calls: the window must not answer
    // for bytes it no longer stands before.
    for (int64_t back : {1, 100, 5000}) {
        Options o;
        o.move_after = 7;
        o.back = back;
        expect_same_reading(file, o, GetParam() + " moved back " + std::to_string(back));
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PacketWindowCorpus, ::testing::ValuesIn(testing_io::corpus_media_files()),
                         testing_io::CorpusTestName());

// The buffered and memory streams lend the window their bytes instead of a
// copy: read so, every file reads as field by field, also when another
// reader of the stream refills the read-ahead between two calls.
TEST(PacketWindowViews, LibraryStreamsReadAsTheFieldByFieldReader) {
    using testing_io::Backend;
    for (const std::string &name : testing_io::corpus_media_files()) {
        const Bytes file = testing_io::read_file(testing_io::corpus_path(name));
        const std::vector<Step> direct = run(file, false, Options());
        for (Backend b : {Backend::File, Backend::Memory, Backend::FdRange}) {
            for (bool elsewhere : {false, true}) {
                testing_io::StreamOver s(b, file);
                ASSERT_NE(s.io(), nullptr);
                Options o;
                o.read_elsewhere = elsewhere;
                const std::vector<Step> viewed = run(file, true, o, s.io());
                const std::string what = name + " over " + testing_io::backend_name(b) + (elsewhere ? ", read elsewhere" : "");
                ASSERT_EQ(viewed.size(), direct.size()) << what;
                for (size_t i = 0; i < direct.size(); ++i)
                    ASSERT_TRUE(viewed[i] == direct[i]) << what << ": call " << i << ", stream at " << viewed[i].stream_pos
                                                        << " vs " << direct[i].stream_pos;
            }
        }
    }
}

// Backend calls and allocations of a demux over a counting stream: a few
// calls per packet (a position query and a move back per call; for small
// packets a fill now and then, for large ones a fill where the headers are
// and the media read straight into its object), the two allocations of each object (and one more with extension
// data) beyond a fixed few.
TEST(PacketWindowCost, CallsPerPacketAndAllocationsPerObject) {
    for (const std::string &name : testing_io::corpus_media_files()) {
        MemoryIo mem(testing_io::read_file(testing_io::corpus_path(name)));
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        int header = -1;
        corpus_report::capture_stdout([&] { header = asf_parseheader(ctx); });
        ASSERT_EQ(header, 0) << name;
        const int calls_before = mem.calls();
        asfkit::test_fail_allocation_at(0);
        long objects = 0, with_ext = 0, parse_calls = 0;
        for (;;) {
            xmedia_packet_t *pkt = nullptr;
            int r = asf_parse(ctx, &pkt);
            ++parse_calls;
            if (pkt != nullptr) {
                ++objects;
                if (pkt->ext_size > 0) ++with_ext;
                asf_packet_unref(pkt);
            }
            if (r == 1) break;
        }
        const long allocations = asfkit::test_allocation_count();
        const int64_t packets = ctx->data_packets_count > 0 ? ctx->data_packets_count : parse_calls;
        // Field by field this was 13 to 54 calls per packet.
        EXPECT_LE(mem.calls() - calls_before, 6 * parse_calls + packets / 2 + 8) << name;
        EXPECT_LE(allocations, 2 * objects + with_ext + 4) << name;  // a packet is a record and a block
        asf_destroy(ctx);
    }
}

}  // namespace
