#include "asf/repair/packet_rewrite.h"

#include <cstring>

#include "asf/data/packet_layout.h"
#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

// The length type of a field of 1, 2 or 4 bytes.
uint32_t length_type(uint32_t width) { return width == 1 ? 1 : width == 2 ? 2 : 3; }

void move_times(uint8_t *p, const CheckedPacket &c, const PacketMends &m) {
    for (int i = 0; i < c.payloads; ++i) {
        const CheckedPayload &pl = c.payload[i];
        const int64_t offset = m.offset_ms[pl.stream];
        if (offset <= 0 || pl.pts_width == 0) continue;
        const uint64_t t = load_le(p + pl.pts_at, static_cast<int>(pl.pts_width));
        if (t >= static_cast<uint64_t>(offset))
            store_le(p + pl.pts_at, t - static_cast<uint64_t>(offset), static_cast<int>(pl.pts_width));
    }
}

// The packet without the payloads marked in `drop`: the parsing information
// as it was but for the Padding Length (widened where the padding needs it),
// a Packet Length that leaves the padding out (GStreamer's) lowered with it,
// and the payload count; the payloads kept in their order, the bytes between
// them (payloads of undeclared streams) too; zeros to the packet's end.
bool remove_payloads(uint8_t *p, size_t size, const CheckedPacket &c, const bool *drop, int drops, uint8_t *out) {
    size_t kept = c.payloads_end - c.payloads_begin;
    for (int i = 0; i < c.payloads; ++i)
        if (drop[i]) kept -= c.payload[i].end - c.payload[i].begin;
    const size_t old_width = c.padding_width;
    const size_t head = c.payloads_begin - old_width;  // without the Padding Length
    uint32_t width = 0;
    uint64_t padding = 0;
    constexpr uint32_t kWidths[] = {1, 2, 4};
    for (uint32_t w : kWidths) {
        if (w < old_width || head + w + kept > size) continue;
        padding = size - head - w - kept;
        if (w == 4 || padding < (uint64_t{1} << (8 * w))) {
            width = w;
            break;
        }
    }
    if (width == 0) return false;
    const size_t grown = width - old_width;
    std::memcpy(out, p, c.padding_at);
    out[c.flags_at] = static_cast<uint8_t>((out[c.flags_at] & ~(3u << kPaddingType)) | (length_type(width) << kPaddingType));
    store_le(out + c.padding_at, padding, static_cast<int>(width));
    std::memcpy(out + c.padding_at + width, p + c.padding_at + old_width, c.payloads_begin - c.padding_at - old_width);
    uint8_t &flags = out[c.payload_flags_at + grown];
    flags = static_cast<uint8_t>((flags & ~kPayloadCount) | ((c.payload_count - static_cast<uint32_t>(drops)) & kPayloadCount));
    if (c.packet_length_width > 0 && c.packet_length != size && uint64_t{c.packet_length} + c.padding_length == size) {
        const uint64_t length = size - padding;
        if (c.packet_length_width < 4 && length >= (uint64_t{1} << (8 * c.packet_length_width))) return false;
        store_le(out + c.packet_length_at, length, static_cast<int>(c.packet_length_width));
    }
    size_t at = head + width;
    size_t from = c.payloads_begin;
    for (int i = 0; i < c.payloads; ++i) {
        if (!drop[i]) continue;
        std::memcpy(out + at, p + from, c.payload[i].begin - from);
        at += c.payload[i].begin - from;
        from = c.payload[i].end;
    }
    std::memcpy(out + at, p + from, c.payloads_end - from);
    at += c.payloads_end - from;
    std::memset(out + at, 0, size - at);
    std::memcpy(p, out, size);
    return true;
}

// The walk's decisions on a packet the reader takes only in part
// (data_walk.cpp grid_packet), made on its bytes: a Padding Length beyond
// the packet set to 0, the payload count lowered to the payload headers in
// front of the first that does not fit. A packet already so mended reads
// as whole up to its count and is left as it is.
void lower_what_does_not_fit(uint8_t *p, size_t size, const PacketMends &m) {
    CheckedPacket c;
    if (check_packet(p, size, m.declared, false, &c, m.data_bytes) != PacketVerdict::kDamagedPayloads) return;
    if (c.padding_beyond) store_le(p + c.padding_at, 0, static_cast<int>(c.padding_width));
    if (c.stopped) p[c.payload_flags_at] = static_cast<uint8_t>((p[c.payload_flags_at] & 0xC0) | c.headers_read);
}

}  // namespace

bool mend_packet(uint8_t *p, size_t size, int64_t number, const PacketMends &mends, size_t *next_drop,
                 uint8_t *scratch) {
    const PodVec<PayloadDrop> &d = mends.drops;
    size_t k = *next_drop;
    while (k < d.size() && d[k].packet < number) ++k;
    const size_t first = k;
    while (k < d.size() && d[k].packet == number) ++k;
    *next_drop = k;
    if (mends.recheck) lower_what_does_not_fit(p, size, mends);
    CheckedPacket c;
    if (check_packet(p, size, mends.declared, false, &c, mends.data_bytes) == PacketVerdict::kRejected)
        return first == k && !mends.offsets;
    if (mends.offsets) move_times(p, c, mends);
    if (first == k) return true;
    if (c.payload_flags_at == 0 || c.stopped) return false;
    bool drop[kMaxPacketPayloads] = {};
    int drops = 0;
    for (size_t j = first; j < k; ++j) {
        int i = 0;
        while (i < c.payloads && c.payload[i].header != d[j].header) ++i;
        if (i == c.payloads) return false;
        if (!drop[i]) ++drops;
        drop[i] = true;
    }
    return remove_payloads(p, size, c, drop, drops, scratch);
}

}  // namespace asfkit
