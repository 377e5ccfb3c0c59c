// A small ASF writer for test fixtures. Each helper returns the bytes of one
// object, so a test composes the file it needs in a few readable lines:
//
//   Bytes file = cat({header_object({file_properties({.max_packet_size = 512}),
//                                    audio_stream(1)}),
//                     data_object({packet}, 1)});
//
// Sizes are computed unless a test overrides them to show a fault.
#ifndef ASFKIT_TESTS_ASF_WRITER_H
#define ASFKIT_TESTS_ASF_WRITER_H

#include <asfkit/asf.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

// Little-endian byte builder.
class Writer {
public:
    Writer &u8(uint32_t v);
    Writer &u16(uint32_t v);
    Writer &u32(uint32_t v);
    Writer &u64(uint64_t v);
    Writer &guid(int row);                  // a row of the library's GUID table
    Writer &bytes(const Bytes &b);
    Writer &zeros(size_t n);
    Writer &utf16(const std::string &ascii, bool nul = true);  // ASCII as UTF-16LE
    const Bytes &done() const { return b_; }
    operator Bytes() const { return b_; }

private:
    Bytes b_;
};

Bytes cat(std::initializer_list<Bytes> parts);
Bytes guid_bytes(const std::string &text);
Bytes guid_bytes(int row);

// An object: GUID, Object Size (24 + body unless given), body.
Bytes object(int row, const Bytes &body, int64_t declared_size = -1);
Bytes object_guid(const Bytes &guid, const Bytes &body, int64_t declared_size = -1);

// Header Object: 30-byte header around the children.
Bytes header_object(std::initializer_list<Bytes> children, int64_t declared_size = -1);
Bytes header_object(const std::vector<Bytes> &children, int64_t declared_size = -1);

struct FileProps {
    uint64_t data_packets = 0;
    uint64_t play_duration = 0;   // 100-ns units
    uint64_t send_duration = 0;
    uint64_t preroll = 0;         // ms
    uint32_t flags = 2;           // seekable, not broadcast
    uint32_t min_packet_size = 0;
    uint32_t max_packet_size = 0;
    uint32_t max_bitrate = 0;
    uint64_t file_size = 0;
    uint64_t creation_date = 0;   // FILETIME
};
// File Properties Object (104 bytes) with `extra` bytes appended to its body.
Bytes file_properties(const FileProps &p, size_t extra = 0);

// Data Object: 50-byte fixed header, then the packets back to back.
Bytes data_object(const std::vector<Bytes> &packets, uint64_t total_packets, int64_t declared_size = -1);

}  // namespace fixture

#endif
