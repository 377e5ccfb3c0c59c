// Writes the fuzzers' seed corpora and dictionary into a directory:
//   OUT/header OUT/demux OUT/editor OUT/index OUT/tags OUT/repair   seed files per target
//   OUT/sparse                                  short files with a recipe behind them
//   OUT/asf.dict                                every GUID of the table
// The seeds are the unit tests' corpus copies (for demux whole, or shortened
// to their first packets and their index; cut behind
// the first packets for the header and the editor; the objects behind the
// Data Object for the index) and small files built with the fixture writer
// that reach what the muxers never write: several payloads per packet,
// compressed payloads, long extension data, audio spread, opaque packets,
// packets without error correction, a broadcast file, the header facts
// (markers, a codec list, an extensible format); and the small ffmpeg files
// of tests/facts, whole.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "asf/guids.h"
#include "fuzz_support.h"
#include "sparse_file.h"
#include "support/asf_writer.h"

namespace {

using fixture::Bytes;
using fixture::Writer;

constexpr uint32_t kPacketSize = 512;
// The demux target's -max_len (scripts/test-fuzz.sh): larger corpus files are
// shortened to this, so that one run stays around a millisecond.
constexpr size_t kDemuxSeedMax = 65536;
// The sparse target's files are shorter: the recipe makes them large.
constexpr size_t kSparseSeedMax = 16384;

std::string g_out;

void save(const std::string &target, const std::string &name, const Bytes &bytes) {
    testing_io::write_file(g_out + "/" + target + "/" + name, bytes);
    // The repair walks what the demuxer walks: whole files, data included.
    if (target == "demux") testing_io::write_file(g_out + "/repair/" + name, bytes);
}

Bytes wave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes &extra) {
    return Writer()
        .u16(tag).u16(channels).u32(rate).u32(rate * channels * bits / 8)
        .u16(static_cast<uint32_t>(channels * bits / 8)).u16(bits)
        .u16(static_cast<uint32_t>(extra.size())).bytes(extra);
}

Bytes bitmap(const char *fourcc, uint32_t width, uint32_t height, const Bytes &extra) {
    Bytes bmi = Writer()
        .u32(static_cast<uint32_t>(40 + extra.size())).u32(width).u32(height).u16(1).u16(24)
        .bytes(Bytes(fourcc, fourcc + 4)).u32(width * height * 3).u32(0).u32(0).u32(0).u32(0)
        .bytes(extra);
    return Writer().u32(width).u32(height).u8(2).u16(static_cast<uint32_t>(bmi.size())).bytes(bmi);
}

Bytes stream_properties(int number, int type_row, int ec_row, const Bytes &type_data, const Bytes &ec_data) {
    return fixture::object(ASF_Stream_Properties_Object,
                           Writer()
                               .guid(type_row).guid(ec_row).u64(0)
                               .u32(static_cast<uint32_t>(type_data.size()))
                               .u32(static_cast<uint32_t>(ec_data.size()))
                               .u16(static_cast<uint32_t>(number)).u32(0)
                               .bytes(type_data).bytes(ec_data));
}

Bytes content_description(const char *title, const char *author) {
    Bytes t = Writer().utf16(title), a = Writer().utf16(author), c = Writer().utf16("(c)");
    Bytes d = Writer().utf16("fuzz seed"), r = Writer().utf16("");
    return fixture::object(ASF_Content_Description_Object,
                           Writer()
                               .u16(static_cast<uint32_t>(t.size())).u16(static_cast<uint32_t>(a.size()))
                               .u16(static_cast<uint32_t>(c.size())).u16(static_cast<uint32_t>(d.size()))
                               .u16(static_cast<uint32_t>(r.size()))
                               .bytes(t).bytes(a).bytes(c).bytes(d).bytes(r));
}

struct System {
    int row;
    uint16_t data_size;
};

Bytes extended_stream_properties(int number, uint32_t max_object_size, const std::vector<System> &systems) {
    Writer w;
    w.u64(0).u64(0).u32(64000).u32(1000).u32(0).u32(64000).u32(1000).u32(0)
        .u32(max_object_size).u32(0).u16(static_cast<uint32_t>(number)).u16(0).u64(400000)
        .u16(1).u16(static_cast<uint32_t>(systems.size()))
        .u16(0).u16(4).utf16("v", true);
    for (const System &s : systems) w.guid(s.row).u16(s.data_size).u32(2).u16(0);
    return fixture::object(ASF_Extended_Stream_Properties_Object, w);
}

Bytes header_extension(const std::vector<Bytes> &children) {
    Bytes kids;
    for (const Bytes &c : children) kids.insert(kids.end(), c.begin(), c.end());
    return fixture::object(ASF_Header_Extension_Object,
                           Writer().guid(ASF_Reserved_1).u16(6).u32(static_cast<uint32_t>(kids.size())).bytes(kids));
}

struct Payload {
    int stream;
    bool key;
    int object;
    uint32_t offset;      // the presentation time for a compressed payload
    uint32_t object_size;
    uint32_t pts;
    Bytes ext;            // extension data behind size and time
    Bytes data;           // for a compressed payload: the sub-payloads
    bool compressed = false;
};

// One data packet of kPacketSize bytes: error correction (unless left out),
// parsing information with a padding byte, the payloads with 2-byte
// lengths, zero padding to the end.
Bytes packet(const std::vector<Payload> &payloads, bool error_correction = true, bool opaque = false) {
    Writer body;
    for (const Payload &p : payloads) {
        body.u8(static_cast<uint32_t>(p.stream | (p.key ? 0x80 : 0))).u8(static_cast<uint32_t>(p.object)).u32(p.offset);
        if (p.compressed) {
            body.u8(1).u8(40);
        } else {
            body.u8(static_cast<uint32_t>(8 + p.ext.size())).u32(p.object_size).u32(p.pts).bytes(p.ext);
        }
        body.u16(static_cast<uint32_t>(p.data.size())).bytes(p.data);
    }
    Writer head;
    if (error_correction) head.u8(opaque ? 0x92 : 0x82).u16(0);
    head.u8(0x09).u8(0x5D);
    size_t fixed = head.done().size() + 1 + 6 + 1;
    if (fixed + body.done().size() > kPacketSize) throw std::length_error("payloads overfill a packet");
    size_t padding = kPacketSize - fixed - body.done().size();
    head.u8(static_cast<uint32_t>(padding)).u32(1000).u16(40).u8(static_cast<uint32_t>(payloads.size() | 0x80));
    return Writer().bytes(head).bytes(body).zeros(padding);
}

Bytes filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

Bytes simple_index(uint64_t interval, const std::vector<uint32_t> &packets) {
    Writer w;
    w.zeros(16).u64(interval).u32(4).u32(static_cast<uint32_t>(packets.size()));
    for (uint32_t p : packets) w.u32(p).u16(1);
    return fixture::object(ASF_Simple_Index_Object, w);
}

Bytes file_of(const fixture::FileProps &props, const std::vector<Bytes> &children, const std::vector<Bytes> &packets,
              const std::vector<Bytes> &behind, int64_t data_size = -1) {
    std::vector<Bytes> kids{fixture::file_properties(props)};
    kids.insert(kids.end(), children.begin(), children.end());
    Bytes file = fixture::cat({fixture::header_object(kids), fixture::data_object(packets, packets.size(), data_size)});
    for (const Bytes &b : behind) file.insert(file.end(), b.begin(), b.end());
    return file;
}

fixture::FileProps props_for(size_t packets) {
    fixture::FileProps p;
    p.data_packets = packets;
    p.play_duration = 30000000 + 3000 * 10000;  // 3 s plus the preroll
    p.preroll = 3000;
    p.min_packet_size = kPacketSize;
    p.max_packet_size = kPacketSize;
    return p;
}

// Video 1 with payload extension systems, audio 2, both in every packet kind.
Bytes audio_video_fixture() {
    std::vector<Bytes> children{
        stream_properties(1, ASF_Video_Media, ASF_No_Error_Correction, bitmap("WMV2", 64, 48, filled(4, 1)), {}),
        stream_properties(2, ASF_Audio_Media, ASF_No_Error_Correction, wave(0x161, 2, 44100, 16, filled(10, 2)), {}),
        content_description("seed title", "seed author"),
        header_extension({extended_stream_properties(1, 4000, {{ASF_Payload_Extension_System_Sample_Duration, 2},
                                                              {ASF_Payload_Extension_System_Encryption_Sample_ID, 8},
                                                              {ASF_Payload_Extension_System_Content_Type, 0xffff}}),
                          extended_stream_properties(2, 600, {})}),
    };
    Bytes ext10 = filled(10, 3), ext40 = filled(40, 4);
    Bytes sub = Writer().u8(10).bytes(filled(10, 5)).u8(20).bytes(filled(20, 6));
    std::vector<Bytes> packets{
        packet({{1, true, 1, 0, 300, 3000, ext10, filled(100, 7)}, {2, true, 1, 0, 50, 3000, {}, filled(50, 8)}}),
        packet({{1, false, 1, 100, 300, 3000, ext10, filled(100, 9)}, {1, false, 1, 200, 300, 3000, ext10, filled(100, 10)}}),
        packet({{2, false, 0, 3500, 0, 0, {}, sub, true}}),
        packet({}, true, true),
        packet({{1, true, 2, 0, 90, 4000, ext40, filled(90, 11)}}, false),
        packet({{1, false, 3, 0, 60, 4500, ext40, filled(60, 12)}, {2, false, 2, 0, 40, 4600, {}, filled(40, 13)}}),
    };
    Bytes index_object = fixture::object(ASF_Index_Object, filled(10, 14));
    return file_of(props_for(packets.size()), children, packets,
                   {index_object, simple_index(10000000, {0, 0, 4, 5})});
}

// Audio spread: span 2, virtual packet 4, chunk 2, so 8-byte objects.
Bytes audio_spread_fixture() {
    Bytes spread = Writer().u8(2).u16(4).u16(2).u16(0);
    std::vector<Bytes> children{
        stream_properties(1, ASF_Audio_Media, ASF_Audio_Spread, wave(0x161, 1, 8000, 16, {}), spread),
    };
    std::vector<Bytes> packets{
        packet({{1, true, 1, 0, 8, 3000, {}, filled(8, 1)}, {1, true, 2, 0, 8, 3100, {}, filled(8, 2)}}),
        packet({{1, true, 3, 0, 8, 3200, {}, filled(8, 3)}}),
    };
    return file_of(props_for(packets.size()), children, packets, {simple_index(10000000, {0, 1})});
}

// A live recording: broadcast flag, no packet count, a Data Object size of 50.
Bytes broadcast_fixture() {
    fixture::FileProps p = props_for(0);
    p.flags = 1;
    std::vector<Bytes> children{
        stream_properties(1, ASF_Audio_Media, ASF_No_Error_Correction, wave(0x0001, 1, 8000, 8, {}), {}),
    };
    std::vector<Bytes> packets{packet({{1, true, 1, 0, 30, 3000, {}, filled(30, 1)}}),
                               packet({{1, true, 2, 0, 30, 3100, {}, filled(30, 2)}})};
    return file_of(p, children, packets, {}, 50);
}

// What the header facts read and the muxers at hand never write: a Codec
// List with descriptions, Stream Bitrate Properties, WAVE_FORMAT_EXTENSIBLE
// (AC-3), a Marker Object with a name.
Bytes header_facts_fixture() {
    Bytes ac3_guid{0x92, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    Bytes extensible = Writer().u16(16).u32(0x3F).bytes(ac3_guid);
    Writer codecs;
    codecs.guid(ASF_Reserved_2).u32(2);
    codecs.u16(1).u16(5).utf16("WMV9").u16(3).utf16("hd").u16(4).bytes(Bytes{'W', 'M', 'V', '3'});
    codecs.u16(2).u16(4).utf16("AC3").u16(8).utf16("448kbps").u16(2).u16(0x2000);
    Writer markers;
    markers.guid(ASF_Reserved_4).u32(2).u16(0).u16(8).utf16("toc", false).u16('!');
    markers.u64(0).u64(30000000).u16(14).u32(0).u32(0).u32(4).utf16("one");
    markers.u64(512).u64(40000000).u16(18).u32(1000).u32(0).u32(5).utf16("\x7f two", false).u16(0);
    std::vector<Bytes> children{
        stream_properties(1, ASF_Video_Media, ASF_No_Error_Correction, bitmap("WMV3", 64, 48, filled(4, 1)), {}),
        stream_properties(2, ASF_Audio_Media, ASF_No_Error_Correction, wave(0xFFFE, 6, 48000, 16, extensible), {}),
        fixture::object(ASF_Stream_Bitrate_Properties_Object, Writer().u16(2).u16(1).u32(500000).u16(2).u32(448000)),
        header_extension({extended_stream_properties(1, 4000, {})}),
        fixture::object(ASF_Codec_List_Object, codecs),
        fixture::object(ASF_Marker_Object, markers),
    };
    std::vector<Bytes> packets{packet({{1, true, 1, 0, 100, 3000, {}, filled(100, 2)}})};
    return file_of(props_for(packets.size()), children, packets, {});
}

void save_sparse(const std::string &name, const Bytes &file);
Bytes huge_objects_fixture();

void save_fixtures() {
    const std::pair<const char *, Bytes> files[] = {
        {"fixture_header_facts.asf", header_facts_fixture()},
        {"fixture_audio_video.asf", audio_video_fixture()},
        {"fixture_audio_spread.asf", audio_spread_fixture()},
        {"fixture_broadcast.asf", broadcast_fixture()},
    };
    for (const auto &f : files) {
        for (const char *target : {"header", "demux", "editor"}) save(target, f.first, f.second);
    }
    save("index", "simple_index", simple_index(10000000, {0, 0, 0, 7, 7, 9}));
    save_sparse("fixture_huge_objects.asf", huge_objects_fixture());
    save("index", "index_then_simple_index",
         fixture::cat({fixture::object(ASF_Index_Object, filled(76, 1)), simple_index(5000000, {0, 3, 3, 3})}));
}

// Where the header parse puts the data packets and the objects behind them.
bool layout_of(const Bytes &file, int64_t *data_offset, int64_t *behind, uint32_t *packet_size) {
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    int64_t data_size = 0;
    bool ok = ctx != nullptr && asf_parseheader_only(ctx, &data_size) == 0;
    if (ok) {
        *data_offset = asf_dataobject_offset(ctx);
        *behind = asf_indexobject_offset(ctx);
        *packet_size = ctx->max_packet_size;
    }
    asf_destroy(ctx);
    return ok;
}

Bytes slice(const Bytes &b, int64_t from, int64_t to) {
    if (from < 0) from = 0;
    if (to > static_cast<int64_t>(b.size())) to = static_cast<int64_t>(b.size());
    if (from >= to) return {};
    return Bytes(b.begin() + from, b.begin() + to);
}

void put_le64(Bytes &b, int64_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A file cut to its first packets and the objects behind its Data Object,
// with the Data Object's size and both packet counts made to agree, so that
// a demux seed of a few tens of kilobytes still ends in its index.
Bytes shortened(const Bytes &file, int64_t data_offset, int64_t behind, uint32_t packet_size,
                size_t max = kDemuxSeedMax) {
    Bytes trailer = slice(file, behind, static_cast<int64_t>(file.size()));
    if (trailer.size() > max / 4) trailer.clear();
    int64_t room = static_cast<int64_t>(max - trailer.size()) - data_offset;
    uint64_t packets = packet_size == 0 ? 0 : static_cast<uint64_t>(std::max<int64_t>(room, 0) / packet_size);
    if (packets == 0) packets = 1;
    Bytes out = slice(file, 0, data_offset + static_cast<int64_t>(packets * packet_size));
    const int64_t data_start = data_offset - 50;
    put_le64(out, data_start + 16, 50 + packets * packet_size);  // Object Size
    put_le64(out, data_start + 40, packets);                      // Total Data Packets
    for (int64_t pos = 30; pos + 64 <= data_start;) {              // the File Properties' count
        int64_t size = 0;
        for (int i = 7; i >= 0; --i) size = size << 8 | out[static_cast<size_t>(pos + 16 + i)];
        if (std::equal(out.begin() + pos, out.begin() + pos + 16, asfkit::asf_guids[ASF_File_Properties_Object].guid.bytes)) {
            put_le64(out, pos + 56, packets);
            break;
        }
        if (size < 24) break;
        pos += size;
    }
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// The cases a short input cannot show by itself, one recipe each: a Data
// Object of 1.8 GB with its index at the end; an index claiming 300 million
// entries on the same length; a stream that cannot tell its length with a
// Data Object of 2^64 - 1 bytes; a terabyte of repeated packets; a file just
// beyond 4 GiB with sizes that agree.
void save_sparse(const std::string &name, const Bytes &file) {
    using fuzz::Layout;
    using fuzz::Recipe;
    const Recipe recipes[] = {
        {fuzz::kBlowDataSize | fuzz::kBlowPacketCount | fuzz::kBlowFileProps, Layout::TailAtEnd, 4, 0, 0, 0, 0, 0},
        {fuzz::kBlowIndexCount | fuzz::kBlowFileProps, Layout::IndexThenFill, 4, 0, 0, 1, 0, 0},
        {fuzz::kUnknownLength | fuzz::kBlowDataSize, Layout::Prefix, 0, 1, 0, 0, 0, 0},
        {fuzz::kTilePackets | fuzz::kBlowDataSize | fuzz::kBlowPacketCount, Layout::Prefix, 6, 0, 0, 0, 0, 0},
        {fuzz::kBlowDataSize | fuzz::kBlowPacketCount, Layout::TailAtEnd, 3, 0, 0, 0, 0, 0},
    };
    int i = 0;
    for (const Recipe &r : recipes) {
        Bytes seed = file;
        r.append_to(seed);
        save("sparse", name + ".recipe" + std::to_string(i++), seed);
    }
}

// Four streams, each starting one object of 1 GiB with a 16-byte payload.
Bytes huge_objects_fixture() {
    std::vector<Bytes> children;
    for (int n = 1; n <= 4; ++n)
        children.push_back(stream_properties(n, ASF_Audio_Media, ASF_No_Error_Correction,
                                             wave(0x0001, 1, 8000, 8, {}), {}));
    std::vector<Bytes> packets;
    for (int n = 1; n <= 4; ++n)
        packets.push_back(packet({{n, true, 1, 0, 1u << 30, 3000, {}, filled(16, static_cast<uint8_t>(n))}}));
    return file_of(props_for(packets.size()), children, packets, {});
}

void save_corpus_copies() {
    for (const std::string &name : testing_io::corpus_media_files()) {
        Bytes file = testing_io::read_file(testing_io::corpus_path(name));
        int64_t data_offset = 0, behind = 0;
        uint32_t packet_size = 0;
        bool known = layout_of(file, &data_offset, &behind, &packet_size);
        if (file.size() <= kDemuxSeedMax) {
            save("demux", name, file);
        } else if (known && packet_size != 0 && data_offset < static_cast<int64_t>(kDemuxSeedMax) / 2) {
            save("demux", name, shortened(file, data_offset, behind, packet_size));
        } else {
            save("demux", name, slice(file, 0, static_cast<int64_t>(kDemuxSeedMax)));
        }
        int64_t head_end = known ? data_offset + 3 * static_cast<int64_t>(packet_size) : 16384;
        save("header", name, slice(file, 0, head_end));
        save("editor", name, slice(file, 0, head_end));
        save("tags", name, slice(file, 0, head_end));
        Bytes trailer = known ? slice(file, behind, static_cast<int64_t>(file.size())) : Bytes{};
        if (!trailer.empty()) save("index", name, trailer);
        if (known && packet_size != 0 && data_offset < static_cast<int64_t>(kSparseSeedMax) / 2)
            save_sparse(name, shortened(file, data_offset, behind, packet_size, kSparseSeedMax));
    }
}

// The audio/video fixture with an Index Object naming its packets, and
// with copies of its first packets behind the data (time running backwards
// in front of its indexes), for the repair target.
void save_repair_fixtures() {
    Bytes file = audio_video_fixture();
    int64_t data_offset = 0, behind = 0;
    uint32_t packet_size = 0;
    if (!layout_of(file, &data_offset, &behind, &packet_size) || packet_size == 0) return;
    const Bytes table = fixture::object(ASF_Index_Object, Writer()
                                                              .u32(1000).u16(2).u32(1).u16(1).u16(3).u16(2).u16(1)
                                                              .u32(3).u64(0).u64(0)
                                                              .u32(0).u32(0)
                                                              .u32(packet_size).u32(0)
                                                              .u32(4 * packet_size).u32(5 * packet_size));
    Bytes indexed = file;
    indexed.insert(indexed.end(), table.begin(), table.end());
    save("repair", "fixture_index_object.asf", indexed);
    Bytes again = indexed;
    again.insert(again.begin() + behind, indexed.begin() + data_offset,
                 indexed.begin() + data_offset + 2 * static_cast<int64_t>(packet_size));
    save("repair", "fixture_packets_again_behind_the_data.asf", again);
}

// The tag fixtures (every value type, pictures, languages) for the tags
// target, their headers only.
void save_tag_fixtures() {
    for (const char *name : {"ff_tags.wma", "mutagen_tags.wma"}) {
        Bytes file = testing_io::read_file(testing_io::corpus_path(std::string("../tags/") + name));
        int64_t data_offset = 0, behind = 0;
        uint32_t packet_size = 0;
        bool known = layout_of(file, &data_offset, &behind, &packet_size);
        save("tags", name, slice(file, 0, known ? data_offset : static_cast<int64_t>(file.size())));
    }
}

// The header facts fixtures (tests/facts: markers, extensible formats), a
// few KiB each, kept whole.
void save_facts_fixtures() {
    const std::string dir = testing_io::corpus_path("../facts");
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 5 || (name.compare(name.size() - 4, 4, ".asf") != 0 && name.compare(name.size() - 4, 4, ".wma") != 0))
            continue;
        Bytes file = testing_io::read_file(dir + "/" + name);
        for (const char *target : {"header", "demux", "editor"}) save(target, "facts_" + name, file);
    }
    closedir(d);
}

void save_dictionary() {
    std::string dict;
    char line[128];
    for (int row = 1; row < asfkit::kGuidRows; ++row) {
        std::string hex;
        for (uint8_t b : asfkit::asf_guids[row].guid.bytes) {
            std::snprintf(line, sizeof line, "\\x%02X", b);
            hex += line;
        }
        dict += "guid_" + std::to_string(row) + "=\"" + hex + "\"\n";
    }
    dict += "packet_start=\"\\x82\\x00\\x00\"\nproperty_flags=\"\\x5D\"\n";
    std::FILE *f = std::fopen((g_out + "/asf.dict").c_str(), "w");
    if (f == nullptr) throw std::runtime_error("cannot write the dictionary");
    std::fputs(dict.c_str(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    mkdir(g_out.c_str(), 0755);
    for (const char *target : {"header", "demux", "editor", "index", "tags", "sparse", "repair"})
        mkdir((g_out + "/" + target).c_str(), 0755);
    save_fixtures();
    save_tag_fixtures();
    save_repair_fixtures();
    save_corpus_copies();
    save_facts_fixtures();
    save_dictionary();
    return 0;
}
