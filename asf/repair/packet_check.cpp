// A data packet in memory judged through the packet layout
// (asf/data/packet_layout.h) as the packet reader takes it, without
// assembling anything.
#include "asf/repair/packet_check.h"

#include "asf/data/packet_layout.h"

namespace asfkit {

namespace {

// Where the reading of a payload header that does not fit stops: at the
// first field beyond the packet (the padding is measured from there).
size_t stop_of(const BoundedCursor &in, const uint8_t *, size_t, size_t, const ParsingInfo &, uint32_t) {
    return in.pos();
}
size_t stop_of(const SlackCursor &, const uint8_t *p, size_t size, size_t header_at, const ParsingInfo &pi,
               uint32_t room) {
    BoundedCursor again(p, size, header_at);
    PayloadHeader ph;
    read_payload_header(again, pi, room, ph);
    return again.pos();
}

template <class Cursor>
PacketVerdict check_with(const uint8_t *p, size_t size, const StreamNumbers &streams, bool strict,
                         CheckedPacket *out, int64_t data_bytes) {
    out->payloads = 0;
    out->headers_read = 0;
    out->payload_flags_at = 0;
    out->stopped = false;
    out->undeclared = false;
    out->implausible = 0;
    out->send_time = 0;
    out->duration = 0;
    Cursor in(p, size);
    const uint32_t first = in.take(1);
    if (!in.ok() || first_byte_verdict(first) != LayoutFault::kNone) return PacketVerdict::kRejected;
    const bool flags_read = (first & kErrorCorrectionPresent) == 0;  // no error correction: the Length Type Flags
    if (!flags_read) {
        if (strict && first != kUsualFirstByte) return PacketVerdict::kRejected;
        in.skip(error_correction_bytes(first) - 1);
    }
    ParsingInfo pi;
    out->padding_beyond = false;
    out->padding_width = 0;
    out->padding_fits = 0;
    const size_t info_at = in.pos();
    if (!in.ok() || read_parsing_info(in, flags_read, first, pi) != LayoutFault::kNone) return PacketVerdict::kRejected;
    out->flags_at = flags_read ? 0 : info_at;
    out->packet_length_at = info_at + (flags_read ? 0 : 1) + 1;
    out->packet_length_width = field_width(pi.length_type_flags, kPacketLengthType);
    out->packet_length = pi.packet_length;
    out->padding_length = pi.padding_length;
    out->payload_count = pi.payloads;
    // The Padding Length field lies behind the two flags bytes, the Packet
    // Length and the Sequence.
    out->padding_at = info_at + (flags_read ? 0 : 1) + 1 + field_width(pi.length_type_flags, kPacketLengthType) +
                      field_width(pi.length_type_flags, kSequenceType);
    out->padding_width = field_width(pi.length_type_flags, kPaddingType);
    out->send_time = pi.send_time;
    out->duration = pi.duration;
    if (pi.multiple()) {
        out->payload_flags_at = in.pos() - 1;
        if (strict && pi.payloads == 0) return PacketVerdict::kRejected;
    }
    out->payloads_begin = in.pos();
    // Packet Length and Padding Length matter to the reader only where a
    // single payload runs to the padding; there a length that does not fit
    // makes the payload not fit.
    const uint32_t packet = pi.packet_length != 0 ? pi.packet_length : static_cast<uint32_t>(size);
    const uint32_t room = packet - static_cast<uint32_t>(in.pos()) - pi.padding_length;
    const bool room_wraps = uint64_t{in.pos()} + pi.padding_length > packet;
    // A payload that does not fit ends what the reader takes of the packet;
    // one of an undeclared stream, or of an object no data can carry, is
    // passed over and the reader goes on.
    bool damaged = false;
    size_t stop = 0;  // where a payload header that does not fit stopped the reading
    for (uint32_t i = 0; i < pi.payloads; ++i) {
        PayloadHeader ph;
        const size_t header_at = in.pos();
        if (read_payload_header(in, pi, room, ph) != LayoutFault::kNone) {
            damaged = out->stopped = true;
            stop = stop_of(in, p, size, header_at, pi, room);
            break;
        }
        if (!pi.multiple() && room_wraps) {
            damaged = out->stopped = true;
            break;
        }
        const LayoutFault fault = payload_verdict(ph, in.left(), p + in.pos());
        if (fault != LayoutFault::kNone || (strict && ph.payload_length == 0)) {
            damaged = out->stopped = true;
            break;
        }
        CheckedPayload &pl = out->payload[out->payloads];
        pl.stream = static_cast<uint8_t>(ph.stream());
        pl.key = ph.key();
        pl.compressed = ph.compressed();
        pl.object_number = ph.object_number;
        pl.offset = ph.object_offset;
        pl.length = ph.payload_length;
        pl.object_size = ph.object_size;
        pl.pts_ms = ph.presentation_time;
        // The Media Object Size field: behind the stream byte, the object
        // number, the offset and the replicated data length.
        pl.begin = static_cast<uint32_t>(header_at);
        // The presentation time: behind the Media Object Size, or in a
        // compressed payload's offset field.
        const uint32_t offset_at = static_cast<uint32_t>(header_at + 1 + field_width(pi.property_flags, kObjectNumberType));
        pl.pts_at = ph.compressed() ? offset_at : 0;
        pl.pts_width = ph.compressed() ? field_width(pi.property_flags, kOffsetType) : 0;
        pl.size_at = ph.sized() ? static_cast<uint32_t>(header_at + 1 + field_width(pi.property_flags, kObjectNumberType) +
                                                        field_width(pi.property_flags, kOffsetType) +
                                                        field_width(pi.property_flags, kReplicatedType))
                                : 0;
        if (ph.sized()) {
            pl.pts_at = pl.size_at + 4;
            pl.pts_width = 4;
        }
        in.skip(ph.payload_length);
        pl.header = static_cast<uint8_t>(out->headers_read);
        pl.end = static_cast<uint32_t>(in.pos());
        ++out->headers_read;
        if (!streams.known[pl.stream]) {
            damaged = out->undeclared = true;  // passed over; the payloads behind it are read
            continue;
        }
        // The reader allocates no object larger than the data and passes
        // its payloads over; the walk may mend its size.
        pl.implausible = !media_object_size_plausible(pl.object_size, data_bytes);
        if (pl.implausible) {
            damaged = true;
            ++out->implausible;
        }
        ++out->payloads;
    }
    const size_t end = stop != 0 ? stop : in.pos();
    out->payloads_end = end;
    // The reader skips the padding from behind the payloads: a length
    // beyond the packet takes it past the packets that follow. (GStreamer
    // states the Packet Length without the padding, which then fills the
    // packet size.)
    const uint64_t behind = size > end ? size - end : 0;
    out->padding_fits = static_cast<uint32_t>(behind);
    if (pi.multiple() && pi.padding_length > behind) {
        out->padding_beyond = true;
        damaged = true;
    }
    if (strict && damaged) return PacketVerdict::kRejected;
    if (!damaged) {
        if (strict && end + pi.padding_length != packet) return PacketVerdict::kRejected;
        return PacketVerdict::kTaken;
    }
    if (strict || out->payloads == 0) return PacketVerdict::kRejected;
    return PacketVerdict::kDamagedPayloads;
}

}  // namespace

PacketVerdict check_packet(const uint8_t *p, size_t size, const StreamNumbers &streams, bool strict,
                           CheckedPacket *out, int64_t data_bytes, size_t readable) {
    if (readable >= size && readable - size >= kCursorSlack)
        return check_with<SlackCursor>(p, size, streams, strict, out, data_bytes);
    return check_with<BoundedCursor>(p, size, streams, strict, out, data_bytes);
}

}  // namespace asfkit
