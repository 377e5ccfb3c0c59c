// Fixture builders for the data side of an ASF file: data packets with their
// payloads, and Simple Index Objects. A packet is stated field by field:
//
//   Packet p;                       // 0x82 0x00 0x00: error correction
//   p.size = 512;                   // padded to 512 bytes
//   p.payloads = {payload(1, 0, 0, 300, 900, Bytes(100, 'a')),   // stream 1,
//                 payload(1, 0, 100, 300, 900, Bytes(100, 'b'))}; // object 0
//   Bytes bytes = packet(p);
//
// With one payload the packet is a single-payload packet (no Payload Flags,
// no Payload Length) unless `multiple` says otherwise. Lengths, counts and
// the padding are computed unless a test overrides them to show a fault.
#ifndef ASFKIT_TESTS_PACKET_WRITER_H
#define ASFKIT_TESTS_PACKET_WRITER_H

#include <asfkit/asf.h>

#include <cstdint>
#include <vector>

#include "support/asf_writer.h"
#include "support/memory_io.h"

namespace fixture {

// Length types of the sized fields: absent (value 0), 1, 2 or 4 bytes.
enum LengthType { kAbsent = 0, kByte = 1, kWord = 2, kDword = 3 };

struct Payload {
    int stream = 1;
    bool key = false;
    uint32_t object_number = 0;
    uint32_t offset = 0;          // Offset Into Media Object (compressed: the presentation time)
    int replicated_length = -1;   // R; -1: 8 + extension, or replicated's length when that is set
    uint32_t object_size = 0;     // R >= 8: Media Object Size
    uint32_t pts = 0;             // R >= 8: Presentation Time, ms
    Bytes extension;              // R >= 8: the R - 8 bytes behind size and time
    Bytes replicated;             // R < 8: the replicated bytes as stored
    Bytes data;                   // Payload Data
    int64_t declared_length = -1; // Payload Length field; -1: the data's length
};

// A payload with R = 8 (+ extension): object number, offset, object size,
// presentation time and data.
Payload payload(int stream, uint32_t object_number, uint32_t offset, uint32_t object_size, uint32_t pts,
                const Bytes &data, const Bytes &extension = {});
// A compressed payload (R = 1): the presentation time in the offset field, a
// delta byte, then each sub-payload as its length byte and its bytes.
Payload compressed_payload(int stream, uint32_t object_number, uint32_t pts, const std::vector<Bytes> &subs);

struct Packet {
    Bytes error_correction{0x82, 0x00, 0x00};  // bytes before the Length Type Flags; {} for none
    uint32_t size = 0;              // total size, reached with padding; 0: no padding
    int multiple = -1;              // Length Type Flags bit 0; -1: more than one payload
    int packet_length_type = kAbsent;
    int64_t packet_length = -1;     // its value; -1: size
    int sequence_type = kAbsent;
    uint32_t sequence = 0;
    int padding_length_type = -1;   // -1: a byte, or a word when the padding needs one
    int64_t padding_length = -1;    // its value; -1: what fills the packet to size
    int replicated_type = kByte;    // Property Flags bits 0-1
    int offset_type = kDword;       // bits 2-3
    int object_number_type = kByte; // bits 4-5
    int stream_number_type = kByte; // bits 6-7, not looked at by the reader
    uint32_t send_time = 0;
    uint16_t duration = 0;
    int payload_length_type = kWord;  // Payload Flags bits 6-7
    int payload_count = -1;           // Payload Flags bits 0-5; -1: payloads' count
    std::vector<Payload> payloads;
};

// The packet's bytes: error correction, parsing information, payloads,
// padding. Throws when the content exceeds a non-zero size.
Bytes packet(const Packet &p);
// A packet of `size` bytes with the multiple-payloads flag and these
// payloads, the rest of the Packet fields at their defaults but the padding
// length's type.
Bytes multi_payload_packet(std::vector<Payload> payloads, uint32_t size, int padding_length_type = -1);
// An opaque packet of `size` bytes: 0x92 0x00 0x00, then zeros.
Bytes opaque_packet(uint32_t size);
// Length Type Flags and Property Flags as packet() writes them.
uint8_t length_type_flags(const Packet &p);
uint8_t property_flags(const Packet &p);

// Simple Index Object: File ID, time interval, Maximum Packet Count, entry
// count, then per entry its Packet Number and Packet Count.
struct SimpleIndex {
    uint64_t interval = 10000000;  // 100-ns units
    uint32_t max_packet_count = 1;
    std::vector<uint32_t> packets;
    int64_t declared_count = -1;   // Index Entries Count; -1: the entries'
    int64_t declared_size = -1;    // Object Size; -1: the bytes written
};
Bytes simple_index(const SimpleIndex &s);

// Header Object around `header`, a Data Object with the packets (Total Data
// Packets: their count), and the objects behind it.
Bytes demux_file(const std::vector<Bytes> &header, const std::vector<Bytes> &packets,
                 const std::vector<Bytes> &trailer = {}, int64_t data_object_size = -1);

// A context over data packets in memory, set up by hand as the header parse
// leaves it: the first packet at offset 0, no packet budget (-1), the Data
// Object's size unknown (0) unless a test sets one.
struct DemuxContext {
    DemuxContext(const Bytes &data, uint32_t packet_size);
    ~DemuxContext();
    DemuxContext(const DemuxContext &) = delete;
    DemuxContext &operator=(const DemuxContext &) = delete;
    // A stream at the head of the list, as the header walk puts them.
    asf_stream_t *add_stream(int number, int type);

    testing_io::MemoryIo mem;
    asf_context_t *ctx;
};

// One object as asf_parse delivered it.
struct Delivered {
    int stream;
    int64_t pts;    // asf_packet_pts
    int key;
    int64_t pos;
    Bytes data;
    Bytes ext;
};
// The asf_parse loop to its end (result 1, at most max_calls calls): the
// objects in order, the number of calls that returned 2, the last result.
struct Demuxed {
    std::vector<Delivered> objects;
    int errors = 0;
    int result = -1;
    int calls = 0;
};
Demuxed demux_all(asf_context_t *ctx, int max_calls = 100000);

}  // namespace fixture

#endif
