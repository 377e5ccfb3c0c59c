// Fixture builders for the objects of an ASF header, on top of asf_writer.h.
// Each returns the bytes of one object (or of one structure inside one), laid
// out field by field in file order, so a test states the header it needs:
//
//   ExtStreamProps esp;
//   esp.number = 1;
//   Bytes file = header_file({file_properties(FileProps()), audio_stream(1),
//                             header_extension({ext_stream_props(esp)})});
//
// Lengths and counts are computed unless a test overrides one to show a fault.
#ifndef ASFKIT_TESTS_HEADER_OBJECTS_H
#define ASFKIT_TESTS_HEADER_OBJECTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/asf_writer.h"
#include "support/memory_io.h"

namespace fixture {

// WAVE format structure: 18 bytes and the extra data (cbSize = its length).
struct Wave {
    uint16_t tag = 0x0161;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint32_t bytes_per_second = 12000;
    uint16_t block_align = 557;
    uint16_t bits = 16;
    Bytes extra;
    int extra_length = -1;  // cbSize when it should lie
};
Bytes wave_format(const Wave &w);

// Error Correction Data of an ASF_Audio_Spread stream.
struct Spread {
    uint8_t span = 1;
    uint16_t packet_length = 1;
    uint16_t chunk_length = 1;
    uint16_t silence_length = 1;  // that many zero bytes follow
};
Bytes audio_spread(const Spread &s);

// Bitmap information header (40 bytes) and its trailing codec data.
struct Bitmap {
    int32_t width = 320;
    int32_t height = 240;
    uint16_t bits = 24;
    std::string fourcc = "WMV3";
    Bytes extra;
};
Bytes bitmap_header(const Bitmap &b);
// Video Type-Specific Data: encoded width and height, flags, Format Data
// Size (the format's length unless given) and the format data.
Bytes video_type_specific(const Bytes &format, int format_size = -1);

struct StreamProps {
    int number = 1;
    int type_row = ASF_Audio_Media;
    int error_correction_row = ASF_No_Error_Correction;
    Bytes type_specific;
    Bytes error_correction;
    int64_t type_specific_length = -1;  // Type-Specific Data Length when it should lie
};
Bytes stream_properties(const StreamProps &p);
Bytes audio_stream(int number, const Wave &w = {});
Bytes spread_audio_stream(int number, const Spread &s, const Wave &w = {});
Bytes video_stream(int number, const Bitmap &b = {});
Bytes command_stream(int number, const Bytes &type_specific);

// Content Description: the five strings as raw bytes; the lengths are
// theirs unless given.
struct ContentDesc {
    Bytes title, author, copyright, description, rating;
    std::vector<int> lengths;  // five lengths when they should lie
};
Bytes content_description(const ContentDesc &c);

// Header Extension: reserved fields, Header Extension Data Size (the
// children's length unless given), the children.
Bytes header_extension(const std::vector<Bytes> &children, int64_t data_size = -1);

struct ExtSystem {
    Bytes id;  // a GUID's 16 bytes
    uint16_t data_size = 0;
    Bytes info;
};
struct ExtStreamProps {
    int number = 1;
    uint32_t max_object_size = 0;
    std::vector<std::string> names;   // ASCII, written as UTF-16LE
    std::vector<ExtSystem> systems;
    Bytes tail;                       // objects behind the systems
    int name_count = -1;              // counts when they should lie
    int system_count = -1;
    uint32_t data_bitrate = 64000;
    uint64_t frame_duration = 400000;  // Average Time Per Frame, 100-ns units
    uint16_t language_index = 0;       // Stream Language ID Index
};
Bytes ext_stream_props(const ExtStreamProps &e);

// Stream Bitrate Properties: `count` announced, one record per bitrate.
Bytes stream_bitrate_properties(const std::vector<uint32_t> &bitrates, int count = -1);
Bytes advanced_mutual_exclusion(const std::vector<uint16_t> &streams, int count = -1);
Bytes stream_prioritization(const std::vector<uint16_t> &streams, int count = -1);
Bytes protection_system_identifier();

// The 22 bytes of WAVE_FORMAT_EXTENSIBLE behind the 18-byte format: valid
// bits, channel mask, SubFormat (GUID text as guid_bytes takes it).
Bytes extensible_extra(uint16_t valid_bits, uint32_t channel_mask, const std::string &sub_format);

// Marker Object: a name (raw UTF-16LE) and the markers; counts and lengths
// are computed unless given.
struct Marker {
    uint64_t offset = 0;
    uint64_t time = 0;        // 100-ns units
    uint32_t send_time = 0;
    uint32_t flags = 0;
    Bytes description;        // raw UTF-16LE, its NUL included when wanted
    int64_t units = -1;       // Marker Description Length when it should lie
};
Bytes marker_object(const std::vector<Marker> &markers, const Bytes &name = {}, int64_t count = -1);

// Codec List Object entries; lengths in UTF-16 units for the strings.
struct CodecEntry {
    uint16_t type = 2;        // 1 video, 2 audio, 0xFFFF other
    Bytes name;               // raw UTF-16LE
    Bytes description;
    Bytes info;
    int name_units = -1;      // lengths when they should lie
    int description_units = -1;
    int info_length = -1;
};
Bytes codec_list(const std::vector<CodecEntry> &entries, int64_t count = -1);

// A Header Object around the children, then an empty Data Object.
Bytes header_file(const std::vector<Bytes> &children);

// A file in memory with its header parsed by asf_parseheader_only.
struct Parsed {
    explicit Parsed(const Bytes &file, asf_utf8_convert_fn convert = nullptr);
    ~Parsed();
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;
    asf_stream_t *stream(int pos) const { return asf_stream(ctx, pos); }

    testing_io::MemoryIo mem;
    asf_context_t *ctx;
    int64_t data_size = -7;  // untouched unless the Data Object was read
    int result;
};

}  // namespace fixture

#endif
