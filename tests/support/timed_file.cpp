/*
 * Turns a list of timed objects into the bytes of a complete ASF file. build_timed_file packs the
 * objects first, because the header needs the packet count and the index needs the packet in which
 * each object starts. Header, data and the optional index are then joined in that order, and the
 * layout reports the same numbers.
 */
#include "support/timed_file.h"

#include <algorithm>
#include <stdexcept>

#include "support/asf_writer.h"

namespace fixture {

namespace {

// Every packet: error correction (0x82 and two bytes), Length Type Flags
// 0x11 (multiple payloads, padding length as a word), Property Flags 0x5D
// (replicated length as a byte, offset as a dword, object number as a byte),
// the padding length, Send Time, Duration and the Payload Flags byte
// (payload lengths as words).
constexpr uint32_t kPacketHeader = 14;
// Stream, object number, offset, replicated length 8, object size, pts,
// payload length.
constexpr uint32_t kPayloadHeader = 17;
// The count shares its byte with the 0x80 bit, and its field is six bits wide, so 63 is the most
// it can hold.
constexpr int kMaxPayloads = 63;

Bytes video_stream_properties() {
    Writer bitmap;
    // These fields add up to the 40 bytes that u16(40) announces below; the two must change
    // together.
    bitmap.u32(40).u32(176).u32(144).u16(1).u16(24).u32(0x32564D57)  // 'WMV2'
        .u32(0).u32(0).u32(0).u32(0).u32(0);
    Writer specific;
    specific.u32(176).u32(144).u8(2).u16(40).bytes(bitmap);
    Writer body;
    body.guid(ASF_Video_Media).guid(ASF_No_Error_Correction).u64(0)
        .u32(static_cast<uint32_t>(specific.done().size())).u32(0).u16(1).u32(0).bytes(specific);
    return object(ASF_Stream_Properties_Object, body);
}

Bytes audio_stream_properties() {
    Writer wave;
    wave.u16(0x0161).u16(1).u32(22050).u32(4000).u16(185).u16(16).u16(0);
    Writer body;
    body.guid(ASF_Audio_Media).guid(ASF_No_Error_Correction).u64(0)
        .u32(static_cast<uint32_t>(wave.done().size())).u32(0).u16(2).u32(0).bytes(wave);
    return object(ASF_Stream_Properties_Object, body);
}

// An object's offset carries over from one packet to the next. With 1024-byte packets a payload
// holds at most 1024 - 14 - 17 = 993 bytes, so a 4000-byte object that starts a packet takes four
// full payloads and 28 bytes of a fifth packet, where the next object follows.
struct Packer {
    const TimedFile &spec;
    std::vector<Bytes> packets;
    std::vector<uint32_t> first_packet;

    // Packs the objects in order, each split over as many payloads as needed.
    void pack() {
        const auto &objs = spec.objects;
        uint32_t numbers[128] = {};
        size_t obj = 0;
        uint32_t offset = 0;
        while (obj < objs.size()) {
            Writer payloads;
            uint32_t space = spec.packet_size - kPacketHeader;
            int count = 0;
            uint32_t send_time = objs[obj].pts_ms + (objs[obj].stream == 1 ? spec.video_send_offset_ms : 0);
            while (obj < objs.size() && count < kMaxPayloads && space > kPayloadHeader) {
                const TimedObject &o = objs[obj];
                // The packet being built is pushed only at the end of the outer loop, so
                // packets.size() is already its index.
                if (offset == 0) first_packet.push_back(static_cast<uint32_t>(packets.size()));
                const uint32_t chunk = std::min(o.size - offset, space - kPayloadHeader);
                payloads.u8(static_cast<uint32_t>(o.stream) | (o.key ? 0x80u : 0u))
                    .u8(numbers[o.stream] & 0xFF).u32(offset).u8(8).u32(o.size)
                    .u32(o.pts_ms + (o.stream == 1 ? spec.video_pts_offset_ms : 0))
                    .u16(chunk);
                // Byte k of object n is (n + k) & 0xFF however the object is split.
                for (uint32_t i = 0; i < chunk; ++i) payloads.u8((obj + offset + i) & 0xFF);
                space -= kPayloadHeader + chunk;
                ++count;
                offset += chunk;
                if (offset == o.size) {
                    ++numbers[o.stream];
                    ++obj;
                    offset = 0;
                }
            }
            // The space left over is declared as padding and written as zeros, which brings the
            // packet to exactly packet_size bytes.
            Writer packet;
            packet.u8(0x82).u16(0).u8(0x11).u8(0x5D).u16(space).u32(send_time).u16(0)
                .u8(0x80u | static_cast<uint32_t>(count)).bytes(payloads).zeros(space);
            packets.push_back(packet);
        }
    }
};

// Entry i: the packet where the last video key frame at or before
// i * interval begins (packet 0 before the first one).
std::vector<uint32_t> index_entries(const TimedFile &spec, const std::vector<uint32_t> &first_packet,
                                    uint64_t play_duration) {
    std::vector<uint32_t> entries;
    // The extra one is the entry for time 0: 5 s at 1 s intervals gives 6 entries.
    const uint64_t count = play_duration / spec.index_interval + 1;
    size_t next = 0;
    uint32_t packet = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t time_ms = i * spec.index_interval / 10000;
        // next only moves forward, so objects must come in ascending time order: a later one holds
        // back those behind it until its time is reached.
        for (; next < spec.objects.size() && spec.objects[next].pts_ms <= time_ms; ++next) {
            const TimedObject &o = spec.objects[next];
            if (o.stream == 1 && o.key) packet = first_packet[next];
        }
        entries.push_back(packet);
    }
    return entries;
}

Bytes simple_index(const TimedFile &spec, const std::vector<uint32_t> &entries) {
    Writer body;
    body.zeros(16).u64(spec.index_interval).u32(1).u32(static_cast<uint32_t>(entries.size()));
    for (uint32_t p : entries) body.u32(p).u16(1);
    return object(ASF_Simple_Index_Object, body);
}

}  // namespace

Bytes build_timed_file(const TimedFile &spec, TimedLayout *layout) {
    // A packet must fit at least one payload byte: 14 + 17 + 1 = 32. With 31, pack() would add
    // empty packets without end.
    if (spec.packet_size < kPacketHeader + kPayloadHeader + 1) throw std::invalid_argument("packet too small");
    if (spec.objects.empty()) throw std::invalid_argument("no objects");
    for (const TimedObject &o : spec.objects) {
        if (o.size == 0 || o.stream < 1 || o.stream > 2) throw std::invalid_argument("bad object");
    }
    Packer packer{spec, {}, {}};
    packer.pack();
    // Widened to 64 bits before the multiplication; a last object at 3000 ms gives 3100 * 10000 =
    // 31000000.
    const uint64_t play_duration =
        spec.play_duration != 0 ? spec.play_duration : (uint64_t{spec.objects.back().pts_ms} + 100) * 10000;
    FileProps props;
    props.data_packets = packer.packets.size();
    props.play_duration = play_duration;
    props.send_duration = play_duration;
    props.preroll = spec.preroll_ms;
    props.min_packet_size = spec.packet_size;
    props.max_packet_size = spec.packet_size;
    const Bytes header =
        header_object({file_properties(props), video_stream_properties(), audio_stream_properties()});
    Bytes file = cat({header, data_object(packer.packets, packer.packets.size())});
    std::vector<uint32_t> entries;
    if (spec.with_index) {
        entries = index_entries(spec, packer.first_packet, play_duration);
        const Bytes index = simple_index(spec, entries);
        file.insert(file.end(), index.begin(), index.end());
    }
    if (layout != nullptr) {
        // The Data Object's own 50-byte header stands before the first packet.
        layout->data_offset = static_cast<int64_t>(header.size()) + 50;
        layout->first_packet = packer.first_packet;
        layout->index = entries;
        layout->packets = packer.packets.size();
    }
    return file;
}

}  // namespace fixture
