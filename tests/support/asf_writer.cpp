/*
 * Builds ASF byte sequences for tests, from single little-endian fields up to whole header and
 * data objects. Writer appends to one buffer and returns itself, so calls chain in file order, and
 * its result converts to Bytes for use as the body of an enclosing object. The object builders
 * compute the size field from the real content unless declared_size is 0 or more; that value is
 * then written unchanged, so a test can make an object whose size does not match its bytes.
 */
#include "support/asf_writer.h"

#include <stdexcept>

#include "asf/guids.h"

namespace fixture {

Writer &Writer::u8(uint32_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    return *this;
}
// The low half goes first at each width, so u32(0x11223344) appends 44 33 22 11. u8 keeps only the
// low 8 bits, which is why the shifted values need no mask.
Writer &Writer::u16(uint32_t v) { return u8(v).u8(v >> 8); }
Writer &Writer::u32(uint32_t v) { return u16(v).u16(v >> 16); }
Writer &Writer::u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
Writer &Writer::guid(int row) { return bytes(guid_bytes(row)); }
Writer &Writer::bytes(const Bytes &b) {
    b_.insert(b_.end(), b.begin(), b.end());
    return *this;
}
Writer &Writer::zeros(size_t n) {
    b_.insert(b_.end(), n, 0);
    return *this;
}
Writer &Writer::utf16(const std::string &ascii, bool nul) {
    // The cast stops a char above 0x7F from being sign-extended into the high byte of its unit.
    for (char c : ascii) u16(static_cast<uint8_t>(c));
    if (nul) u16(0);
    return *this;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes guid_bytes(int row) {
    const asf_guid_t &g = asfkit::asf_guids[row].guid;
    return Bytes(g.bytes, g.bytes + 16);
}

// Text form: Data1-Data2-Data3 most significant digit first, then the eight
// Data4 bytes in file order.
Bytes guid_bytes(const std::string &text) {
    if (text.size() != 36) throw std::invalid_argument("bad GUID text " + text);
    auto hex = [&](size_t at) { return static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)); };
    Bytes b;
    // The first three groups are stored with their bytes reversed: 00112233-4455-6677 becomes 33
    // 22 11 00 55 44 77 66. The offsets step over the hyphens at 8, 13, 18 and 23.
    for (size_t at : {6, 4, 2, 0}) b.push_back(hex(at));
    for (size_t at : {11, 9}) b.push_back(hex(at));
    for (size_t at : {16, 14}) b.push_back(hex(at));
    for (size_t at : {19, 21, 24, 26, 28, 30, 32, 34}) b.push_back(hex(at));
    return b;
}

Bytes object_guid(const Bytes &guid, const Bytes &body, int64_t declared_size) {
    // The size counts the 16-byte GUID and the 8-byte size field as well as the body.
    int64_t size = declared_size >= 0 ? declared_size : static_cast<int64_t>(24 + body.size());
    return Writer().bytes(guid).u64(static_cast<uint64_t>(size)).bytes(body);
}

Bytes object(int row, const Bytes &body, int64_t declared_size) {
    return object_guid(guid_bytes(row), body, declared_size);
}

Bytes header_object(const std::vector<Bytes> &children, int64_t declared_size) {
    Bytes kids;
    for (const Bytes &c : children) kids.insert(kids.end(), c.begin(), c.end());
    // 30 is the 24-byte object start plus the 4-byte child count and two single bytes.
    int64_t size = declared_size >= 0 ? declared_size : static_cast<int64_t>(30 + kids.size());
    return Writer()
        .guid(ASF_Header_Object)
        .u64(static_cast<uint64_t>(size))
        .u32(static_cast<uint32_t>(children.size()))
        .u8(1)
        .u8(2)
        .bytes(kids);
}

Bytes header_object(std::initializer_list<Bytes> children, int64_t declared_size) {
    return header_object(std::vector<Bytes>(children), declared_size);
}

Bytes file_properties(const FileProps &p, size_t extra) {
    // The fixed fields take 80 bytes; extra zeros lengthen the body, and the size written by
    // object() grows with them.
    Writer body;
    body.zeros(16)  // File ID
        .u64(p.file_size)
        .u64(p.creation_date)
        .u64(p.data_packets)
        .u64(p.play_duration)
        .u64(p.send_duration)
        .u64(p.preroll)
        .u32(p.flags)
        .u32(p.min_packet_size)
        .u32(p.max_packet_size)
        .u32(p.max_bitrate)
        .zeros(extra);
    return object(ASF_File_Properties_Object, body);
}

Bytes data_object(const std::vector<Bytes> &packets, uint64_t total_packets, int64_t declared_size) {
    Bytes all;
    for (const Bytes &p : packets) all.insert(all.end(), p.begin(), p.end());
    // 50 is the 24-byte object start, the file ID, the 8-byte packet count and two single bytes.
    // The count comes from the caller and may differ from packets.size().
    int64_t size = declared_size >= 0 ? declared_size : static_cast<int64_t>(50 + all.size());
    return Writer()
        .guid(ASF_Data_Object)
        .u64(static_cast<uint64_t>(size))
        .zeros(16)  // File ID
        .u64(total_packets)
        .u8(1)
        .u8(1)  // Reserved
        .bytes(all);
}

}  // namespace fixture
