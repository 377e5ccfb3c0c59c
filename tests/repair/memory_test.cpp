// What a repair holds in memory does not grow with the file: a file of 2 GiB
// whose every packet must have its payload count lowered is planned and
// written with the same peak allocation as one of 128 MiB (the plan holds
// no change per packet; the writer makes them on each packet's bytes).
// The files are sparse: each 64 KiB packet stores its headers, the rest of
// its second payload is a hole.
#include <asfkit/asfkit.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/memory_io.h"
#include "support/packet_writer.h"
#include "xmedia/alloc.h"

namespace {

using testing_io::Bytes;

constexpr uint32_t kPacket = 64 * 1024;

void put_le(Bytes &b, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t le(const Bytes &b, size_t at, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// Packet i: two whole audio objects (stream 2) filling the packet to its
// end, and a payload count of three: the third header lies beyond the
// packet, so the reader stops there and the repair lowers the count to two.
Bytes packet(uint32_t i) {
    fixture::Packet p;
    p.multiple = 1;
    p.payload_count = 3;
    p.send_time = 40 * i;
    const uint32_t pts = 3100 + 40 * i;
    p.payloads = {fixture::payload(2, (2 * i) & 0xFF, 0, 100, pts, Bytes(100, 0x11)),
                  fixture::payload(2, (2 * i + 1) & 0xFF, 0, 1, pts + 20, Bytes(1, 0))};
    const size_t without = fixture::packet(p).size() - 1;
    const uint32_t second = kPacket - static_cast<uint32_t>(without);
    p.payloads[1] = fixture::payload(2, (2 * i + 1) & 0xFF, 0, second, pts + 20, Bytes(second, 0));
    Bytes b = fixture::packet(p);
    EXPECT_EQ(b.size(), kPacket);
    return b;
}

// A file of `packets` such packets behind a real file's header (its packet
// size and counts set to them), written sparse.
void write_file(const std::string &path, uint32_t packets) {
    const Bytes model = testing_io::read_file(testing_io::corpus_path("ff_wmv2_wmav2.asf"));
    const size_t header = static_cast<size_t>(le(model, 16, 8));
    Bytes head(model.begin(), model.begin() + static_cast<long>(header + 50));
    const size_t fp = 30;  // the File Properties Object, first in this header
    const uint64_t data = uint64_t{packets} * kPacket;
    put_le(head, fp + 40, header + 50 + data, 8);  // File Size
    put_le(head, fp + 56, packets, 8);              // Data Packets Count
    put_le(head, fp + 92, kPacket, 4);              // Minimum and Maximum Data Packet Size
    put_le(head, fp + 96, kPacket, 4);
    put_le(head, header + 16, 50 + data, 8);        // the Data Object's size and packets
    put_le(head, header + 40, packets, 8);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    for (uint32_t i = 0; i < packets; ++i) {
        const Bytes b = packet(i);
        // Its headers and first payload; the zeros behind them stay a hole.
        const off_t at = static_cast<off_t>(head.size() + uint64_t{i} * kPacket);
        ASSERT_EQ(::pwrite(fd, b.data(), 512, at), 512);
    }
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(head.size() + data)), 0);
    ::close(fd);
}

struct Repaired {
    asf_repair_report_t report{};
    int64_t written = 0;
    size_t peak = 0;
    bool whole_packets = true;  // every packet written states two payloads
};

int count_bytes(void *user, const void *data, size_t size) {
    auto *r = static_cast<Repaired *>(user);
    // The Payload Flags byte of every packet (its 14th byte: error
    // correction 3, the flags 2, padding length 1, send time 4, duration 2)
    // as it goes by.
    const auto *p = static_cast<const uint8_t *>(data);
    const int64_t head = r->report.repaired_size - static_cast<int64_t>(r->report.packets_kept) * kPacket;
    for (size_t k = 0; k < size; ++k) {
        const int64_t at = r->written + static_cast<int64_t>(k) - head;
        if (at >= 0 && at % kPacket == 12 && (p[k] & 0x3F) != 2) r->whole_packets = false;
    }
    r->written += static_cast<int64_t>(size);
    return 0;
}

Repaired repair(const std::string &path) {
    Repaired r;
    asfkit::allocation_cap_begin(0);  // count only
    xmedia_io_t *io = asf_file_io_open(path.c_str(), O_RDONLY);
    EXPECT_NE(io, nullptr);
    int result = -1;
    asf_repair_t *plan = asf_repair_plan(io, &result);
    EXPECT_NE(plan, nullptr) << result;
    if (plan != nullptr) {
        asf_repair_get_report(plan, &r.report);
        EXPECT_EQ(asf_repair_write(plan, count_bytes, &r, nullptr, nullptr), ASF_REPAIR_OK);
        asf_repair_close(plan);
    }
    asf_file_io_close(io);
    r.peak = asfkit::allocation_cap_peak();
    return r;
}

TEST(RepairMemory, PeakIsFlatInTheFileLength) {
    testing_io::TempDir dir;
    const std::string small = dir.path("small.asf"), large = dir.path("large.asf");
    write_file(small, 2048);    // 128 MiB
    write_file(large, 32768);   // 2 GiB
    const Repaired a = repair(small), b = repair(large);
    for (const Repaired *r : {&a, &b}) {
        EXPECT_EQ(r->report.packets_trimmed, r->report.packets_kept);
        EXPECT_EQ(r->written, r->report.repaired_size);
        EXPECT_TRUE(r->whole_packets) << "a packet written with its count as it was";
    }
    EXPECT_EQ(b.report.packets_kept, 32768);
    // A change held per packet (16 bytes and two pieces of 24 each) would
    // add about 2 MB for the 30,720 packets more.
    EXPECT_LE(b.peak, a.peak + 64 * 1024) << "128 MiB: " << a.peak << " bytes, 2 GiB: " << b.peak;
}

}  // namespace
