/*
 * Turns packet descriptions into the bytes of ASF data packets and index objects, joins them into
 * files, and runs asf_parse over the result. packet() serialises the payloads first, because the
 * padding and the width of its length field depend on their size, and then writes the parsing
 * information in front of them. Negative override fields mean that the value is computed. On the
 * reading side, DemuxContext supplies a context without a header parse, and demux_all() copies out
 * what the parser delivers.
 */
#include "support/packet_writer.h"

#include <stdexcept>
#include <utility>

#include "support/streams.h"

namespace fixture {

namespace {

// A value in a field of its length type; a value that does not fit is a
// mistake in the test, not a fault to show (those are stated explicitly).
void sized(Writer &w, int type, uint64_t v) {
    // Indexed by length type: 300 throws as kByte and takes two bytes as kWord. An absent field
    // skips the check and writes nothing, so its value is dropped silently.
    static constexpr uint64_t kMax[] = {0, 0xFF, 0xFFFF, 0xFFFFFFFF};
    if (type >= 1 && type <= 3 && v > kMax[type]) throw std::invalid_argument("value too wide for its length type");
    switch (type) {
    case kByte:
        w.u8(static_cast<uint32_t>(v));
        break;
    case kWord:
        w.u16(static_cast<uint32_t>(v));
        break;
    case kDword:
        w.u32(static_cast<uint32_t>(v));
        break;
    default:
        break;
    }
}

// Must agree with what sized() writes, since packet() adds up its head from these widths.
int sized_width(int type) { return type == kByte ? 1 : type == kWord ? 2 : type == kDword ? 4 : 0; }

// When left open, an empty payload list also counts as multiple and is announced with a count of
// 0.
bool is_multiple(const Packet &p) { return p.multiple >= 0 ? p.multiple != 0 : p.payloads.size() != 1; }

// An explicit length wins, then the raw bytes, then 8 plus the extension: a 1-byte extension gives
// 9.
int replicated_length(const Payload &pl) {
    if (pl.replicated_length >= 0) return pl.replicated_length;
    if (!pl.replicated.empty()) return static_cast<int>(pl.replicated.size());
    return 8 + static_cast<int>(pl.extension.size());
}

Bytes payload_bytes(const Packet &p, const Payload &pl, bool multiple) {
    Writer w;
    w.u8(static_cast<uint32_t>(pl.stream & 0x7F) | (pl.key ? 0x80u : 0u));
    sized(w, p.object_number_type, pl.object_number);
    sized(w, p.offset_type, pl.offset);
    int r = replicated_length(pl);
    sized(w, p.replicated_type, static_cast<uint32_t>(r));
    // R picks the layout, even when it is overridden: from 8 up, size, time and extension are
    // written and pl.replicated is ignored; below 8 the raw bytes go out as they are, however many
    // there are.
    if (r >= 8) w.u32(pl.object_size).u32(pl.pts).bytes(pl.extension);
    else w.bytes(pl.replicated);
    if (multiple) sized(w, p.payload_length_type, pl.declared_length >= 0 ? pl.declared_length : pl.data.size());
    w.bytes(pl.data);
    return w;
}

}  // namespace

Payload payload(int stream, uint32_t object_number, uint32_t offset, uint32_t object_size, uint32_t pts,
                const Bytes &data, const Bytes &extension) {
    Payload pl;
    pl.stream = stream;
    pl.object_number = object_number;
    pl.offset = offset;
    pl.object_size = object_size;
    pl.pts = pts;
    pl.data = data;
    pl.extension = extension;
    return pl;
}

// Each sub-payload must be at most 255 bytes, as its length is stored in one byte. Subs of 3 and 2
// bytes give 7 bytes of data.
Payload compressed_payload(int stream, uint32_t object_number, uint32_t pts, const std::vector<Bytes> &subs) {
    Payload pl;
    pl.stream = stream;
    pl.object_number = object_number;
    pl.offset = pts;
    pl.replicated_length = 1;
    pl.replicated = {0x00};  // presentation time delta
    for (const Bytes &s : subs) {
        pl.data.push_back(static_cast<uint8_t>(s.size()));
        pl.data.insert(pl.data.end(), s.begin(), s.end());
    }
    return pl;
}

// An open padding type is taken as a byte here, so packet() passes a copy with the type already
// resolved. One payload and otherwise default fields give 0x08; several payloads with word padding
// give 0x11.
uint8_t length_type_flags(const Packet &p) {
    int padding = p.padding_length_type >= 0 ? p.padding_length_type : kByte;
    return static_cast<uint8_t>((is_multiple(p) ? 1 : 0) | (p.sequence_type << 1) | (padding << 3) |
                                (p.packet_length_type << 5));
}

uint8_t property_flags(const Packet &p) {
    return static_cast<uint8_t>(p.replicated_type | (p.offset_type << 2) | (p.object_number_type << 4) |
                                (p.stream_number_type << 6));
}

// The padding's length type when the test leaves it open: the byte of the
// common layout unless the padding does not fit in one.
int padding_type(const Packet &p, size_t content_with_byte) {
    if (p.padding_length_type >= 0) return p.padding_length_type;
    // With size 512 and 256 bytes of content, 256 bytes of padding would remain, too many for a
    // byte. The word field then takes one byte more, which leaves 255. Content beyond the size
    // wraps to a huge difference and picks the word; packet() throws afterwards.
    return p.size == 0 || p.size - content_with_byte <= 0xFF ? kByte : kWord;
}

Bytes packet(const Packet &p) {
    const bool multiple = is_multiple(p);
    Bytes payloads;
    for (const Payload &pl : p.payloads) {
        Bytes b = payload_bytes(p, pl, multiple);
        payloads.insert(payloads.end(), b.begin(), b.end());
    }
    // The 2 is for the two flag bytes, the 6 for send time and duration. The padding length field
    // is added once its type is known.
    size_t head = p.error_correction.size() + 2 + static_cast<size_t>(sized_width(p.packet_length_type)) +
                  static_cast<size_t>(sized_width(p.sequence_type)) + 6 + (multiple ? 1 : 0);
    Packet q = p;
    q.padding_length_type = padding_type(p, head + 1 + payloads.size());
    head += static_cast<size_t>(sized_width(q.padding_length_type));
    size_t content = head + payloads.size();
    if (p.size != 0 && content > p.size) throw std::invalid_argument("packet content exceeds its size");
    size_t padding = p.size != 0 ? p.size - content : 0;
    Writer w;
    w.bytes(p.error_correction).u8(length_type_flags(q)).u8(property_flags(p));
    sized(w, p.packet_length_type, p.packet_length >= 0 ? static_cast<uint64_t>(p.packet_length) : p.size);
    sized(w, p.sequence_type, p.sequence);
    sized(w, q.padding_length_type, p.padding_length >= 0 ? static_cast<uint64_t>(p.padding_length) : padding);
    w.u32(p.send_time).u16(p.duration);
    if (multiple) {
        uint32_t count = p.payload_count >= 0 ? static_cast<uint32_t>(p.payload_count)
                                              : static_cast<uint32_t>(p.payloads.size());
        // The count has six bits, so 64 payloads would be announced as 0. Two payloads with word
        // lengths give 0x82.
        w.u8((count & 0x3F) | static_cast<uint32_t>(p.payload_length_type << 6));
    }
    w.bytes(payloads).zeros(padding);
    return w;
}

Bytes multi_payload_packet(std::vector<Payload> payloads, uint32_t size, int padding_length_type) {
    Packet p;
    p.size = size;
    p.multiple = 1;
    p.padding_length_type = padding_length_type;
    p.payloads = std::move(payloads);
    return packet(p);
}

// The size must be at least 3, since the subtraction is unsigned.
Bytes opaque_packet(uint32_t size) {
    Writer w;
    w.u8(0x92).u8(0x00).u8(0x00).zeros(size - 3);
    return w;
}

Bytes simple_index(const SimpleIndex &s) {
    Writer body;
    body.zeros(16)  // File ID
        .u64(s.interval)
        .u32(s.max_packet_count)
        .u32(static_cast<uint32_t>(s.declared_count >= 0 ? s.declared_count : static_cast<int64_t>(s.packets.size())));
    for (uint32_t n : s.packets) body.u32(n).u16(1);
    return object(ASF_Simple_Index_Object, body, s.declared_size);
}

Bytes demux_file(const std::vector<Bytes> &header, const std::vector<Bytes> &packets, const std::vector<Bytes> &trailer,
                 int64_t data_object_size) {
    Bytes file = header_object(header);
    Bytes data = data_object(packets, packets.size(), data_object_size);
    file.insert(file.end(), data.begin(), data.end());
    for (const Bytes &t : trailer) file.insert(file.end(), t.begin(), t.end());
    return file;
}

// mem is declared before ctx, so its io() is ready for asf_create here, and it outlives the
// asf_destroy call in the destructor.
DemuxContext::DemuxContext(const Bytes &data, uint32_t packet_size) : mem(data), ctx(asf_create(mem.io(), nullptr)) {
    if (ctx == nullptr) throw std::runtime_error("asf_create failed");
    ctx->max_packet_size = packet_size;
    ctx->data_offset = 0;
    ctx->packets_left = -1;
}

DemuxContext::~DemuxContext() { asf_destroy(ctx); }

asf_stream_t *DemuxContext::add_stream(int number, int type) { return push_stream(ctx, number, type); }

Demuxed demux_all(asf_context_t *ctx, int max_calls) {
    Demuxed d;
    while (d.calls < max_calls) {
        xmedia_packet_t *pkt = nullptr;
        d.result = asf_parse(ctx, &pkt);
        ++d.calls;
        // The packet is looked at before the result, so an object that arrives together with an
        // error or the end is kept. Its bytes are copied before the unref gives it up.
        if (pkt != nullptr) {
            Delivered o;
            o.stream = asf_stream_id(asf_stream_from_packet(pkt));
            o.pts = asf_packet_pts(pkt, ctx);
            o.key = asf_packet_has_key(pkt);
            o.pos = asf_packet_pos(pkt);
            int size = 0;
            uint8_t *data = asf_packet_data(pkt, &size);
            o.data.assign(data, data + size);
            if (pkt->ext_data != nullptr) o.ext.assign(pkt->ext_data, pkt->ext_data + pkt->ext_size);
            d.objects.push_back(o);
            asf_packet_unref(pkt);
        }
        if (d.result == 2) ++d.errors;
        // A result of 2 is counted and parsing goes on; max_calls bounds a parser that does not
        // reach 1.
        if (d.result == 1) break;
    }
    return d;
}

}  // namespace fixture
