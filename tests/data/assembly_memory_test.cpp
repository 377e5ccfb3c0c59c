// What the assembly holds: object blocks grow with the bytes that arrive,
// the blocks under assembly stay below the documented limit, and what a
// full demux of a crafted file allocates at its peak is bounded whatever
// sizes its payloads declare, through a stream that knows its length and
// one that cannot tell it. Real objects come out exactly as they were.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "asf/data/assembly_memory.h"
#include "support/asf_writer.h"
#include "support/corpus_report.h"
#include "support/header_objects.h"
#include "support/packet_writer.h"
#include "xmedia/alloc.h"

using fixture::Bytes;
using fixture::Packet;
using fixture::payload;
using asfkit::kAssemblyCeiling;
using asfkit::kAssemblyFloor;
using asfkit::kFirstBlock;
using asfkit::kLargeFirstBlock;
using asfkit::kUnknownLengthLimit;

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr uint32_t kGiB = 1u << 30;

// A caller-made stream over `prefix` followed by zeros up to `length` bytes,
// as a sparse file reads; with unknown_length its seek to the end fails, as
// a pipe's or a network stream's would.
class SparseStream {
public:
    SparseStream(Bytes prefix, int64_t length, bool unknown_length)
        : prefix_(std::move(prefix)), length_(length), unknown_(unknown_length) {
        io_.handle = this;
        io_.read = &SparseStream::read;
        io_.write = &SparseStream::write;
        io_.seek = &SparseStream::seek;
    }
    xmedia_io_t *io() { return &io_; }

private:
    static int read(xmedia_io_t *io, void *buf, int size) {
        auto *s = static_cast<SparseStream *>(io->handle);
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(size, s->length_ - s->pos_));
        auto *out = static_cast<uint8_t *>(buf);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t at = s->pos_ + i;
            out[i] = at < static_cast<int64_t>(s->prefix_.size()) ? s->prefix_[static_cast<size_t>(at)] : 0;
        }
        s->pos_ += n;
        return static_cast<int>(n);
    }
    static int write(xmedia_io_t *, const void *, int) { return -1; }
    static int64_t seek(xmedia_io_t *io, int64_t offset, int whence) {
        auto *s = static_cast<SparseStream *>(io->handle);
        if (whence == SEEK_END && s->unknown_) return -1;
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos_ : s->length_;
        if (base + offset < 0) return -1;
        s->pos_ = base + offset;
        return s->pos_;
    }

    Bytes prefix_;
    int64_t length_;
    bool unknown_;
    int64_t pos_ = 0;
    xmedia_io_t io_{};
};

struct Demux {
    size_t objects = 0;
    int64_t largest = 0;
    int64_t peak = 0;  // bytes the library's allocator held at most
    long allocations = 0;  // of the packet loop
    asf_damage_t damage{};
};

Demux demux(xmedia_io_t *io) {
    Demux d;
    asfkit::allocation_cap_begin(0);  // count only
    asf_context_t *ctx = asf_create(io, nullptr);
    int header = -1;
    corpus_report::capture_stdout([&] { header = asf_parseheader(ctx); });
    EXPECT_EQ(header, 0);
    const long allocations_before = asfkit::test_allocation_count();
    for (int calls = 0; header == 0 && calls < 100000; ++calls) {
        xmedia_packet_t *pkt = nullptr;
        const int r = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            ++d.objects;
            d.largest = std::max<int64_t>(d.largest, pkt->size);
            asf_packet_unref(pkt);
        }
        if (r == 1) break;
    }
    d.allocations = asfkit::test_allocation_count() - allocations_before;
    asf_get_damage(ctx, &d.damage);
    asf_destroy(ctx);
    d.peak = static_cast<int64_t>(asfkit::allocation_cap_peak());
    return d;
}

// A file of `streams` audio streams whose one data packet starts an object
// of `object_size` bytes in every stream with a 16-byte payload at `offset`
// (60 streams to a packet).
// The Data Object declares `data_size` bytes; the file is that long (the
// packets behind the first are zeros, passed over as damaged).
Bytes crafted(int streams, uint32_t object_size, uint32_t offset, int64_t data_size, uint32_t max_object = 0) {
    // A packet holds at most 63 payloads.
    const int packets = (streams + 59) / 60;
    std::vector<Bytes> header = {fixture::file_properties(
        {.data_packets = static_cast<uint64_t>(packets), .max_packet_size = 8192})};
    std::vector<Bytes> extensions;
    for (int n = 1; n <= streams; ++n) {
        header.push_back(fixture::audio_stream(n));
        if (max_object != 0) {
            fixture::ExtStreamProps esp;
            esp.number = n;
            esp.max_object_size = max_object;
            extensions.push_back(fixture::ext_stream_props(esp));
        }
    }
    if (!extensions.empty()) header.push_back(fixture::header_extension(extensions));
    std::vector<Bytes> data;
    for (int first = 1; first <= streams; first += 60) {
        Packet p;
        p.size = 8192;
        for (int n = first; n < first + 60 && n <= streams; ++n)
            p.payloads.push_back(payload(n, 0, offset, object_size, 0, Bytes(16, 'x')));
        data.push_back(fixture::packet(p));
    }
    return fixture::demux_file(header, data, {}, data_size);
}

TEST(AssemblyMemory, CraftedObjectSizesCostWhatThePayloadsBring) {
    const int64_t sparse = int64_t{1100} * kMiB;  // a 1.1 GB file, sparse behind its header
    struct Case {
        const char *what;
        int streams;
        uint32_t object_size, offset;
        bool unknown_length;
        uint32_t max_object;
        int64_t peak_at_most;  // before: the declared sizes, up to 127 GiB
    } cases[] = {
        {"four streams, 1 GiB objects", 4, kGiB, 0, false, 0, 2 * kMiB},
        {"127 streams, 1 GiB objects", 127, kGiB, 0, false, 0, kAssemblyFloor + 2 * kMiB},
        {"the payload at the end of its 1 GiB object", 4, kGiB, kGiB - 16, false, 0, 2 * kMiB},
        {"a stream of unknown length", 4, kGiB, 0, true, 0, 2 * kMiB},
        {"a stream of unknown length, 127 streams", 127, kGiB, 0, true, 0, kUnknownLengthLimit + 2 * kMiB},
        {"declared Maximum Object Size of 1 GiB", 127, kGiB, 0, false, kGiB, kAssemblyCeiling + 2 * kMiB},
        // The declared size lifts the limit above the object; its one
        // payload at the end would have the first block zero-filled to it.
        {"the payload at the end of a 400 MiB object the header allows", 4, 400 * kMiB, 400 * kMiB - 16, false,
         400 * kMiB, 2 * kMiB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = crafted(c.streams, c.object_size, c.offset, sparse, c.max_object);
        // The unknown-length file is the header and its packet alone (the
        // Data Object's size is all that bounds an object then).
        const int64_t length = c.unknown_length ? static_cast<int64_t>(file.size()) : sparse + 8192;
        SparseStream s(file, length, c.unknown_length);
        Demux d = demux(s.io());
        EXPECT_EQ(d.objects, 0u);
        EXPECT_LE(d.peak, c.peak_at_most);
        // The count sees the blocks (a payload at the end of its object gets
        // none: its first block would pass the limit).
        if (c.offset == 0) {
            EXPECT_GE(d.peak, int64_t{kLargeFirstBlock});
        }
        // Every object start is lost: dropped at the end, or never given a
        // block beyond the limit.
        EXPECT_EQ(d.damage.objects_dropped, c.streams);
    }
}

// Every packet starts an 8 MiB object with a 16-byte payload that would
// make its first block 6 MiB: one 6 MiB into the object (a hole to
// zero-fill), or one at its start that declares 6 MiB (longer than its
// packet, so it is not read). A block per start would cost 400,000 times the
// bytes the file brings. Holes are paid for by the payload data read (the
// starts are dropped before they get a block), and a payload that is not
// read needs no room (the starts get the small first block).
TEST(AssemblyMemory, ObjectStartsCostWhatThePayloadsBring) {
    struct Case {
        const char *what;
        uint32_t offset;
        uint32_t declared_length;  // 0: the payload's own
        long allocations_at_most;
    } cases[] = {
        {"a 6 MiB hole before each first payload", 6 * kMiB, 0, 40},
        // Each start still gets a 64 KiB block (untouched) and its packet.
        {"each first payload declaring 6 MiB", 0, 6 * kMiB, 2 * 200 + 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> data;
        for (uint32_t n = 0; n < 200; ++n) {
            Packet p;
            p.size = 512;
            p.multiple = 1;
            p.payloads.push_back(payload(1, n, c.offset, 8 * kMiB, 0, Bytes(16, 'x')));
            if (c.declared_length != 0) p.payloads[0].declared_length = c.declared_length;
            p.payload_length_type = fixture::kDword;
            data.push_back(fixture::packet(p));
        }
        Bytes file = fixture::demux_file(
            {fixture::file_properties({.data_packets = data.size(), .max_packet_size = 512}), fixture::audio_stream(1)},
            data, {}, int64_t{1} << 30);
        SparseStream s(file, int64_t{1} << 30, false);
        Demux d = demux(s.io());
        EXPECT_EQ(d.objects, 0u);
        EXPECT_LE(d.peak, c.offset + kMiB);
        EXPECT_LE(d.allocations, c.allocations_at_most);
    }
}

// Objects larger than the first block, in order, out of order and with a
// payload missing (completed by a repeat): the same bytes as a block of the
// declared size filled in place, unfilled bytes 0.
TEST(AssemblyMemory, GrowingBlocksDeliverTheObjectAsDeclared) {
    constexpr uint32_t kObject = 3 * kFirstBlock + 1000;
    constexpr uint32_t kPart = 3000;
    Bytes object(kObject);
    for (uint32_t i = 0; i < kObject; ++i) object[i] = static_cast<uint8_t>(i * 7 + i / 251);
    struct Case {
        const char *what;
        bool last_early;
        bool drop_third;
    } cases[] = {{"in order", false, false},
                 {"the last payload right after the first", true, false},
                 {"one payload repeated", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> offsets;
        for (uint32_t o = 0; o < kObject; o += kPart) offsets.push_back(o);
        // An offset of 0 starts an object, so the first payload stays first.
        if (c.last_early) std::rotate(offsets.begin() + 1, offsets.end() - 1, offsets.end());
        if (c.drop_third) offsets[2] = offsets[1];  // the third part never comes, the second twice
        std::vector<Bytes> packets;
        for (uint32_t o : offsets) {
            const uint32_t len = std::min(kPart, kObject - o);
            Packet p;
            p.size = 4096;
            Bytes part(object.begin() + o, object.begin() + o + len);
            p.payloads = {payload(1, 3, o, kObject, 40, part)};
            packets.push_back(fixture::packet(p));
        }
        Bytes file = fixture::demux_file(
            {fixture::file_properties({.data_packets = packets.size(), .max_packet_size = 4096}),
             fixture::audio_stream(1)},
            packets);
        SparseStream s(file, static_cast<int64_t>(file.size()), false);
        asf_context_t *ctx = asf_create(s.io(), nullptr);
        corpus_report::capture_stdout([&] { ASSERT_EQ(asf_parseheader(ctx), 0); });
        xmedia_packet_t *got = nullptr;
        for (int calls = 0; calls < 10000 && got == nullptr; ++calls) {
            if (asf_parse(ctx, &got) == 1) break;
        }
        ASSERT_NE(got, nullptr);
        Bytes want = object;
        if (c.drop_third) std::fill(want.begin() + 2 * kPart, want.begin() + 3 * kPart, 0);
        int size = 0;
        uint8_t *data = asf_packet_data(got, &size);
        ASSERT_EQ(size, static_cast<int>(kObject));
        EXPECT_TRUE(Bytes(data, data + size) == want);
        asf_packet_unref(got);
        asf_destroy(ctx);
    }
}

}  // namespace

namespace {

// Over a stream that cannot tell its length nothing bounds an object by the
// file: a Type-Specific Data Length near 2 GiB with nothing behind it costs
// what arrives, not a 2 GiB block, and fails the header as a cut one does;
// data that is all there reads as before.
TEST(AssemblyMemory, TypeSpecificDataOverAStreamOfUnknownLengthGrowsWithWhatArrives) {
    constexpr uint32_t kHuge = 0x7FFF0000u;
    fixture::StreamProps claim;
    claim.type_row = ASF_Command_Media;
    claim.type_specific_length = kHuge;
    Bytes stream = fixture::stream_properties(claim);
    const uint64_t stream_size = stream.size() + kHuge;
    for (int i = 0; i < 8; ++i) stream[16 + i] = static_cast<uint8_t>(stream_size >> (8 * i));
    const Bytes props = fixture::file_properties({.data_packets = 1, .max_packet_size = 512});
    const Bytes cut = fixture::header_object({props, stream}, static_cast<int64_t>(30 + props.size() + stream_size));
    {
        SparseStream s(cut, static_cast<int64_t>(cut.size()), true);
        asfkit::allocation_cap_begin(0);
        asf_context_t *ctx = asf_create(s.io(), nullptr);
        int64_t data_size = 0;
        EXPECT_EQ(asf_parseheader_only(ctx, &data_size), 1);
        asf_destroy(ctx);
        EXPECT_LE(static_cast<int64_t>(asfkit::allocation_cap_peak()), 4 * kMiB);
    }
    Bytes data(3 * kMiB + 5);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + i / 4093);
    const Bytes whole = fixture::demux_file({props, fixture::command_stream(1, data)}, {}, {}, -1);
    for (bool unknown : {true, false}) {
        SCOPED_TRACE(unknown);
        SparseStream s(whole, static_cast<int64_t>(whole.size()), unknown);
        asf_context_t *ctx = asf_create(s.io(), nullptr);
        int64_t data_size = 0;
        ASSERT_EQ(asf_parseheader_only(ctx, &data_size), 0);
        int size = 0;
        auto *info = static_cast<const uint8_t *>(asf_stream_decoderinfo(asf_stream(ctx, 0), &size));
        ASSERT_EQ(size, static_cast<int>(data.size()));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), info));
        asf_destroy(ctx);
    }
}

}  // namespace
