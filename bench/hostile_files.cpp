// Two sparse files of the hostile kind, written once with holes where their
// declared bytes would be, so that they take a few kilobytes of disk:
//   huge-objects.asf  four audio streams, each starting one object of 1 GiB
//                     with a 16-byte payload, in a Data Object of 1 GiB of
//                     packets that are holes (zeros) behind the first four
//   sparse-index.asf  a minute of video and audio in four packets, then a
//                     Simple Index that claims 300 million entries (1.8 GB
//                     of holes)
//   many-tags.asf     200 Extended Content Descriptions of 65,535 empty
//                     attributes each (13.1 million, 79 MB of header)
//   huge-cover.asf    a Metadata Library holding one front cover of 3.5 GB
//                     (holes)
#include <fcntl.h>
#include <cstdio>
#include <unistd.h>

#include "bench.h"
#include "support/asf_writer.h"
#include "support/header_objects.h"

namespace bench {

namespace {

using fixture::Bytes;
using fixture::Writer;

constexpr uint32_t kPacketSize = 512;

// A packet of kPacketSize bytes holding one payload: error correction,
// parsing information (multiple payloads, padding length as a byte),
// the payload with R = 8 and a 2-byte length, zero padding.
Bytes packet(int stream, bool key, uint32_t object_size, uint32_t pts_ms, const Bytes &data) {
    Writer body;
    body.u8(static_cast<uint32_t>(stream | (key ? 0x80 : 0))).u8(1).u32(0).u8(8).u32(object_size).u32(pts_ms);
    body.u16(static_cast<uint32_t>(data.size())).bytes(data);
    const size_t fixed = 3 + 2 + 1 + 6 + 1;
    const size_t padding = kPacketSize - fixed - body.done().size();
    return Writer()
        .u8(0x82).u16(0).u8(0x09).u8(0x5D).u8(static_cast<uint32_t>(padding)).u32(pts_ms).u16(40).u8(0x81)
        .bytes(body).zeros(padding);
}

// Writes `bytes` at 0 and makes the file `length` long (the rest holes).
bool write_sparse(const std::string &path, const Bytes &bytes, int64_t length, const Bytes &at_end = {},
                  int64_t end_at = 0) {
    const std::string part = path + ".part";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    if (ok && !at_end.empty()) ok = pwrite(fd, at_end.data(), at_end.size(), end_at) == static_cast<ssize_t>(at_end.size());
    ok = ok && ftruncate(fd, length) == 0;
    ok = close(fd) == 0 && ok;
    return ok && std::rename(part.c_str(), path.c_str()) == 0;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

bool huge_objects(const std::string &path) {
    if (exists(path)) return true;
    constexpr uint64_t kPackets = (uint64_t{1} << 30) / kPacketSize;
    fixture::FileProps fp;
    fp.data_packets = kPackets;
    fp.play_duration = 100000000;  // 10 s
    fp.min_packet_size = fp.max_packet_size = kPacketSize;
    std::vector<Bytes> children{fixture::file_properties(fp)};
    std::vector<Bytes> packets;
    for (int n = 1; n <= 4; ++n) {
        children.push_back(fixture::audio_stream(n));
        packets.push_back(packet(n, true, 1u << 30, 0, Bytes(16, static_cast<uint8_t>(n))));
    }
    const Bytes head = fixture::cat({fixture::header_object(children),
                                     fixture::data_object(packets, kPackets, static_cast<int64_t>(50 + kPackets * kPacketSize))});
    const int64_t data_end = static_cast<int64_t>(head.size() - 4 * kPacketSize + kPackets * kPacketSize);
    return write_sparse(path, head, data_end);
}

bool sparse_index(const std::string &path) {
    if (exists(path)) return true;
    constexpr uint32_t kEntries = 300000000;
    fixture::FileProps fp;
    fp.data_packets = 4;
    fp.play_duration = 600000000;  // 60 s
    fp.send_duration = 600000000;
    fp.min_packet_size = fp.max_packet_size = kPacketSize;
    std::vector<Bytes> packets;
    for (uint32_t i = 0; i < 4; ++i) packets.push_back(packet(1 + static_cast<int>(i % 2), true, 100, i * 15000, Bytes(100, 7)));
    const Bytes head = fixture::cat({fixture::header_object({fixture::file_properties(fp), fixture::video_stream(1),
                                                            fixture::audio_stream(2)}),
                                     fixture::data_object(packets, 4)});
    // The Simple Index's fixed part; its entries are the holes behind it.
    const uint64_t index_size = 56 + uint64_t{6} * kEntries;
    Bytes index = Writer().guid(ASF_Simple_Index_Object).u64(index_size).zeros(16).u64(10000000).u32(1).u32(kEntries);
    const Bytes file = fixture::cat({head, index});
    return write_sparse(path, file, static_cast<int64_t>(head.size() + index_size));
}

// The header's children around the tag objects: one audio stream, and an
// empty Data Object behind them.
Bytes tagged_file(std::vector<Bytes> tag_objects, uint64_t holes) {
    fixture::FileProps fp;
    std::vector<Bytes> children{fixture::file_properties(fp), fixture::audio_stream(1)};
    for (Bytes &o : tag_objects) children.push_back(std::move(o));
    Bytes header = fixture::header_object(children);
    if (holes == 0) return fixture::cat({header, fixture::data_object({}, 0)});
    // The header's declared size takes in the holes behind the bytes written
    // (the last child's own size already counts them).
    const uint64_t size = header.size() + holes;
    for (int i = 0; i < 8; ++i) header[16 + i] = static_cast<uint8_t>(size >> (8 * i));
    return header;
}

// Written object by object: this process stays small, as the peaks of the
// children it starts later begin from its own.
bool many_tags(const std::string &path) {
    if (exists(path)) return true;
    constexpr int kObjects = 200;
    Writer body;
    body.u16(65535);
    for (int i = 0; i < 65535; ++i) body.u16(0).u16(1).u16(0);  // no name, an empty byte array
    const Bytes ecd = fixture::object(ASF_Extended_Content_Description_Object, body);
    const Bytes head = tagged_file({}, kObjects * ecd.size());  // header without the objects, and its size
    Bytes fixed(head.begin(), head.end());
    const uint32_t children = static_cast<uint32_t>(fixed[24] | fixed[25] << 8) + kObjects;
    fixed[24] = static_cast<uint8_t>(children);
    fixed[25] = static_cast<uint8_t>(children >> 8);
    const std::string part = path + ".part";
    std::FILE *f = std::fopen(part.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(fixed.data(), 1, fixed.size(), f) == fixed.size();
    for (int i = 0; ok && i < kObjects; ++i) ok = std::fwrite(ecd.data(), 1, ecd.size(), f) == ecd.size();
    const Bytes data = fixture::data_object({}, 0);
    ok = ok && std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(part.c_str(), path.c_str()) == 0;
}

bool huge_cover(const std::string &path) {
    if (exists(path)) return true;
    constexpr uint32_t kImage = 3500000000u;
    const Bytes head = Writer().u8(3).u32(kImage).utf16("image/jpeg").utf16("");
    const Bytes name = Writer().utf16("WM/Picture");
    const Bytes record = Writer().u16(0).u16(0).u16(static_cast<uint32_t>(name.size())).u16(1)
                             .u32(static_cast<uint32_t>(head.size() + kImage)).bytes(name).bytes(head);
    const uint64_t library = 24 + 2 + record.size() + kImage;
    const Bytes library_head = Writer().guid(ASF_Metadata_Library_Object).u64(library).u16(1).bytes(record);
    const Bytes extension = Writer().guid(ASF_Header_Extension_Object).u64(46 + library).guid(ASF_Reserved_1).u16(6)
                                .u32(static_cast<uint32_t>(library)).bytes(library_head);
    const Bytes header = tagged_file({extension}, kImage);
    const Bytes data = fixture::data_object({}, 0);
    const int64_t data_at = static_cast<int64_t>(header.size() + kImage);
    return write_sparse(path, header, data_at + static_cast<int64_t>(data.size()), data, data_at);
}

}  // namespace

bool write_hostile_files(const std::string &dir) {
    return huge_objects(dir + "/huge-objects.asf") && sparse_index(dir + "/sparse-index.asf") &&
           many_tags(dir + "/many-tags.asf") && huge_cover(dir + "/huge-cover.asf");
}

}  // namespace bench
