// The payload headers of one data packet (asf/data/packet_scan.h), read
// through the packet layout as the reader reads them; only what tells where
// an object starts and when it is presented is kept.
#include "asf/data/packet_scan.h"

#include "asf/data/packet_layout.h"
#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

// The packet layout's cursor over a packet source: a field that is not at
// hand (or cannot be read) fails it.
class SourceCursor {
public:
    explicit SourceCursor(PacketSource &src) : src_(src), size_(src.size()) {}
    uint32_t take(uint32_t width) {
        uint8_t b[8] = {};
        if (failed_ || width > 4 || width > size_ - pos_ || (width != 0 && !src_.read(pos_, width, b))) {
            failed_ = true;
            return 0;
        }
        pos_ += width;
        return width == 0 ? 0 : static_cast<uint32_t>(load_le(b, static_cast<int>(width)));
    }
    uint32_t take_typed(uint32_t t) { return take(kFieldBytes[t & 3]); }
    void skip(uint64_t n) {
        if (failed_ || n > size_ - pos_) {
            failed_ = true;
            return;
        }
        pos_ += static_cast<size_t>(n);
    }
    void extension(uint32_t n) { skip(n); }
    bool ok() const { return !failed_; }
    uint32_t taken() const { return static_cast<uint32_t>(pos_); }
    size_t pos() const { return pos_; }
    size_t left() const { return size_ - pos_; }

private:
    PacketSource &src_;
    size_t size_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// The scan over either cursor: a source read field by field, or a packet
// whose bytes lie in memory (read in place).
template <class In>
void scan_with(In &in, size_t size, ScannedPacket *out, uint32_t packet_size) {
    out->parsed = false;
    out->send_time = 0;
    out->duration = 0;
    out->starts = 0;
    out->spans = 0;
    out->all_sized = true;
    if (packet_size == 0) packet_size = static_cast<uint32_t>(size);
    const uint32_t first = in.take(1);
    if (!in.ok() || first_byte_verdict(first) != LayoutFault::kNone) return;
    const bool flags_read = (first & kErrorCorrectionPresent) == 0;
    if (!flags_read) in.skip(error_correction_bytes(first) - 1);
    ParsingInfo pi;
    if (read_parsing_info(in, flags_read, first, pi) != LayoutFault::kNone) return;
    out->parsed = true;
    out->send_time = pi.send_time;
    out->duration = static_cast<uint16_t>(pi.duration);
    const uint32_t packet = pi.packet_length != 0 ? pi.packet_length : packet_size;
    const uint32_t room = packet - in.taken() - pi.padding_length;
    for (uint32_t i = 0; i < pi.payloads; ++i) {
        PayloadHeader ph;
        // room serves the single payload, which follows the parsing information.
        if (read_payload_header(in, pi, room, ph) != LayoutFault::kNone) {
            out->all_sized = false;
            return;
        }
        const LayoutFault fault = payload_verdict(ph, in.left(), nullptr);
        if (fault == LayoutFault::kOutsideObject) {  // the reader passes it and reads nothing of it
            out->all_sized = false;
            return;
        }
        // A compressed payload starts objects of its own; a sized one where
        // its offset is 0; one without a size (replicated data below 8
        // bytes) is taken for a start.
        // The reader allocates no object larger than a packet's int size.
        const bool plausible = media_object_size_plausible(ph.object_size, INT64_MAX);
        if (plausible && (!ph.sized() || ph.object_offset == 0)) {
            ObjectStart &s = out->start[out->starts++];
            s.stream = static_cast<uint8_t>(ph.stream());
            s.key = ph.key();
            s.pts_ms = ph.presentation_time;
            s.data = static_cast<uint32_t>(in.pos());
            s.size = ph.sized() ? ph.object_size : 0;
        }
        if (ph.sized()) {
            PayloadSpan &p = out->span[out->spans++];
            p.stream = static_cast<uint8_t>(ph.stream());
            p.key = ph.key();
            p.pts_ms = ph.presentation_time;
            p.offset = ph.object_offset;
            const uint64_t end_in_object = uint64_t{ph.object_offset} + ph.payload_length;
            p.end = end_in_object > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end_in_object);
            p.object_size = ph.object_size;
            p.data = static_cast<uint32_t>(in.pos());
        } else {
            out->all_sized = false;
        }
        if (fault != LayoutFault::kNone) {
            out->all_sized = false;
            return;
        }
        in.skip(ph.payload_length);
    }
}

}  // namespace

void scan_packet(const uint8_t *p, size_t size, ScannedPacket *out, uint32_t packet_size) {
    BoundedCursor in(p, size);
    scan_with(in, size, out, packet_size);
}

void scan_packet(PacketSource &src, ScannedPacket *out, uint32_t packet_size) {
    SourceCursor in(src);
    scan_with(in, src.size(), out, packet_size);
}

}  // namespace asfkit
