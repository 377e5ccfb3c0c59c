/*
 * Builds the objects of an ASF header as bytes, from plain structs whose fields a test can change.
 * The inner formats are built first and wrapped by stream_properties, and object() then puts the
 * GUID and size in front. Length and count overrides change just the field they name: the data
 * written and the enclosing Object Size still follow the real contents. Parsed takes such a file
 * and runs the library's header parse over it.
 */
#include "support/header_objects.h"

namespace fixture {

namespace {

// The first character lands in the lowest byte, so "H264" becomes 0x34363248. A shorter string
// leaves the high bytes zero, and characters after the fourth are ignored.
uint32_t fourcc(const std::string &s) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < s.size(); ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[i])) << (8 * i);
    return v;
}

// A negative value means "use the actual size", so 0 is a real override and writes a zero.
uint32_t length_or(int64_t given, size_t actual) {
    return static_cast<uint32_t>(given >= 0 ? given : static_cast<int64_t>(actual));
}

// No terminating NUL, so that the byte count is exactly twice the number of characters, as
// ext_stream_props writes it.
Bytes utf16(const std::string &ascii) { return Writer().utf16(ascii, false); }

}  // namespace

// 18 fixed bytes, the last two holding the size of the extra data that follows.
Bytes wave_format(const Wave &w) {
    return Writer()
        .u16(w.tag)
        .u16(w.channels)
        .u32(w.rate)
        .u32(w.bytes_per_second)
        .u16(w.block_align)
        .u16(w.bits)
        .u16(length_or(w.extra_length, w.extra.size()))
        .bytes(w.extra);
}

// The silence data is silence_length zero bytes, so the field and the data agree.
Bytes audio_spread(const Spread &s) {
    return Writer()
        .u8(s.span)
        .u16(s.packet_length)
        .u16(s.chunk_length)
        .u16(s.silence_length)
        .zeros(s.silence_length);
}

// The fixed part is 40 bytes, and the size field stays 40 even when extra data follows. A negative
// height is written as its two's complement.
Bytes bitmap_header(const Bitmap &b) {
    return Writer()
        .u32(40)
        .u32(static_cast<uint32_t>(b.width))
        .u32(static_cast<uint32_t>(b.height))
        .u16(1)  // planes
        .u16(b.bits)
        .u32(fourcc(b.fourcc))
        .u32(0)  // image size
        .u32(0)  // horizontal resolution
        .u32(0)  // vertical resolution
        .u32(0)  // colours used
        .u32(0)  // colours important
        .bytes(b.extra);
}

// 11 bytes stand before the format data. The two sizes differ from those in the bitmap header, so
// a reader that takes the wrong pair is noticed.
Bytes video_type_specific(const Bytes &format, int format_size) {
    return Writer()
        .u32(1111)  // Encoded Image Width: not the one reported
        .u32(2222)  // Encoded Image Height
        .u8(2)      // Reserved Flags
        .u16(length_or(format_size, format.size()))
        .bytes(format);
}

// The fixed fields take 54 bytes after the 24-byte object header, so the type-specific data starts
// at byte 78 and the error correction data follows it. A number above 127 also sets flag bits
// above the stream number.
Bytes stream_properties(const StreamProps &p) {
    return object(ASF_Stream_Properties_Object,
                  Writer()
                      .guid(p.type_row)
                      .guid(p.error_correction_row)
                      .u64(0)  // Time Offset
                      .u32(length_or(p.type_specific_length, p.type_specific.size()))
                      .u32(static_cast<uint32_t>(p.error_correction.size()))
                      .u16(static_cast<uint32_t>(p.number))  // Flags: the number in the low 7 bits
                      .u32(0)                                // Reserved
                      .bytes(p.type_specific)
                      .bytes(p.error_correction));
}

Bytes audio_stream(int number, const Wave &w) {
    StreamProps p;
    p.number = number;
    p.type_specific = wave_format(w);
    return stream_properties(p);
}

Bytes spread_audio_stream(int number, const Spread &s, const Wave &w) {
    StreamProps p;
    p.number = number;
    p.error_correction_row = ASF_Audio_Spread;
    p.type_specific = wave_format(w);
    p.error_correction = audio_spread(s);
    return stream_properties(p);
}

Bytes video_stream(int number, const Bitmap &b) {
    StreamProps p;
    p.number = number;
    p.type_row = ASF_Video_Media;
    p.type_specific = video_type_specific(bitmap_header(b));
    return stream_properties(p);
}

Bytes command_stream(int number, const Bytes &type_specific) {
    StreamProps p;
    p.number = number;
    p.type_row = ASF_Command_Media;
    p.type_specific = type_specific;
    return stream_properties(p);
}

Bytes content_description(const ContentDesc &c) {
    // One array drives both loops, which keeps the five lengths and the five strings in the same
    // order.
    const Bytes *strings[5] = {&c.title, &c.author, &c.copyright, &c.description, &c.rating};
    Writer w;
    // The overrides apply only when exactly five are given; with any other number of them the real
    // byte sizes are written.
    for (int i = 0; i < 5; ++i)
        w.u16(c.lengths.size() == 5 ? static_cast<uint32_t>(c.lengths[i]) : static_cast<uint32_t>(strings[i]->size()));
    for (const Bytes *s : strings) w.bytes(*s);
    return object(ASF_Content_Description_Object, w);
}

Bytes header_extension(const std::vector<Bytes> &children, int64_t data_size) {
    // The children are joined first because their total size is written in front of them.
    Bytes data;
    for (const Bytes &c : children) data.insert(data.end(), c.begin(), c.end());
    return object(ASF_Header_Extension_Object, Writer()
                                                   .guid(ASF_Reserved_1)  // Reserved Field 1
                                                   .u16(6)                // Reserved Field 2
                                                   .u32(length_or(data_size, data.size()))
                                                   .bytes(data));
}

// The fixed fields fill 64 bytes of the body. Names, extension systems and tail follow in that
// order, and a reader finds each part only by walking the ones before it.
Bytes ext_stream_props(const ExtStreamProps &e) {
    Writer w;
    w.u64(0)  // Start Time
        .u64(0)  // End Time
        .u32(e.data_bitrate)
        .u32(3000)   // Buffer Size
        .u32(3000)   // Initial Buffer Fullness
        .u32(64000)  // Alternate Data Bitrate
        .u32(3000)   // Alternate Buffer Size
        .u32(3000)   // Alternate Initial Buffer Fullness
        .u32(e.max_object_size)
        .u32(0)  // Flags
        .u16(static_cast<uint32_t>(e.number))
        .u16(e.language_index)  // Stream Language ID Index
        .u64(e.frame_duration)  // Average Time Per Frame
        .u16(length_or(e.name_count, e.names.size()))
        .u16(length_or(e.system_count, e.systems.size()));
    // The length is in bytes: "eng" is written as 6, followed by 6 bytes of UTF-16LE.
    for (const std::string &n : e.names) w.u16(0).u16(static_cast<uint32_t>(2 * n.size())).bytes(utf16(n));
    // data_size is what the system adds to a payload, while the 32-bit length covers the info
    // bytes stored here.
    for (const ExtSystem &s : e.systems)
        w.bytes(s.id).u16(s.data_size).u32(static_cast<uint32_t>(s.info.size())).bytes(s.info);
    w.bytes(e.tail);
    return object(ASF_Extended_Stream_Properties_Object, w);
}

Bytes stream_bitrate_properties(const std::vector<uint32_t> &bitrates, int count) {
    Writer w;
    w.u16(length_or(count, bitrates.size()));
    // Stream numbers come from the position, starting at 1: {64000, 128000} gives stream 1 the
    // first rate and stream 2 the second.
    for (size_t i = 0; i < bitrates.size(); ++i) w.u16(static_cast<uint32_t>(i + 1)).u32(bitrates[i]);
    return object(ASF_Stream_Bitrate_Properties_Object, w);
}

Bytes advanced_mutual_exclusion(const std::vector<uint16_t> &streams, int count) {
    Writer w;
    w.guid(ASF_Mutex_Language).u16(length_or(count, streams.size()));
    for (uint16_t s : streams) w.u16(s);
    return object(ASF_Advanced_Mutual_Exclusion_Object, w);
}

Bytes stream_prioritization(const std::vector<uint16_t> &streams, int count) {
    Writer w;
    w.u16(length_or(count, streams.size()));
    // Each record is a stream number and its flags word, and the order of the records is the order
    // of priority.
    for (uint16_t s : streams) w.u16(s).u16(1);
    return object(ASF_Stream_Prioritization_Object, w);
}

Bytes protection_system_identifier() {
    return object(ASF_Protection_System_Identifier_Object,
                  Writer().guid(ASF_Content_Protection_System_Microsoft_PlayReady).u16(1).u32(0));
}

// 22 bytes in all, the extra size that WAVEFORMATEXTENSIBLE needs: 2 for the valid bits, 4 for the
// channel mask and 16 for the GUID.
Bytes extensible_extra(uint16_t valid_bits, uint32_t channel_mask, const std::string &sub_format) {
    return Writer().u16(valid_bits).u32(channel_mask).bytes(guid_bytes(sub_format));
}

Bytes marker_object(const std::vector<Marker> &markers, const Bytes &name, int64_t count) {
    Writer w;
    w.guid(ASF_Reserved_4)  // Reserved
        .u32(length_or(count, markers.size()))
        .u16(0)  // Reserved
        .u16(static_cast<uint32_t>(name.size()))
        .bytes(name);
    // Entry Length counts what comes after it: three 32-bit fields, 12 bytes, and the description.
    // A description of 10 bytes gives an Entry Length of 22 and a length of 5 units. The object's
    // own name above is measured in bytes instead.
    for (const Marker &m : markers)
        w.u64(m.offset)
            .u64(m.time)
            .u16(static_cast<uint32_t>(12 + m.description.size()))  // Entry Length
            .u32(m.send_time)
            .u32(m.flags)
            .u32(length_or(m.units, m.description.size() / 2))
            .bytes(m.description);
    return object(ASF_Marker_Object, w);
}

Bytes codec_list(const std::vector<CodecEntry> &entries, int64_t count) {
    Writer w;
    w.guid(ASF_Reserved_2).u32(length_or(count, entries.size()));
    // Name and description lengths are in UTF-16 units, half their byte sizes, but the info length
    // is in bytes: a name of 8 bytes is written as 4.
    for (const CodecEntry &e : entries)
        w.u16(e.type)
            .u16(length_or(e.name_units, e.name.size() / 2))
            .bytes(e.name)
            .u16(length_or(e.description_units, e.description.size() / 2))
            .bytes(e.description)
            .u16(length_or(e.info_length, e.info.size()))
            .bytes(e.info);
    return object(ASF_Codec_List_Object, w);
}

// A complete file without media: the Data Object holds no packets and declares a total of 0.
Bytes header_file(const std::vector<Bytes> &children) {
    return cat({header_object(children), data_object({}, 0)});
}

// Each initialiser uses the member before it, so the class must declare mem, ctx and result in
// this order. The parse has already run when the constructor returns, and a test reads its outcome
// from result.
Parsed::Parsed(const Bytes &file, asf_utf8_convert_fn convert)
    : mem(file), ctx(asf_create(mem.io(), convert)), result(asf_parseheader_only(ctx, &data_size)) {}

// mem is destroyed after this body, so the stream still exists while the context is released.
Parsed::~Parsed() { asf_destroy(ctx); }

}  // namespace fixture
