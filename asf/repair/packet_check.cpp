// The packet layout as the packet reader reads it (asf/data/packet_parser.cpp),
// from memory and without assembling anything.
#include "asf/repair/packet_check.h"

#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

constexpr size_t kFieldBytes[4] = {0, 1, 2, 4};
constexpr uint8_t kErrorCorrectionPresent = 0x80;
constexpr uint8_t kOpaqueData = 0x10;
constexpr uint8_t kMultiplePayloads = 0x01;
// The first byte ffmpeg and Windows Media encoders write: error correction
// present, two bytes of it.
constexpr uint8_t kUsualFirstByte = 0x82;

class Fields {
public:
    Fields(const uint8_t *p, size_t size) : p_(p), size_(size) {}
    size_t pos() const { return pos_; }
    size_t left() const { return size_ - pos_; }
    bool value(size_t width, uint64_t *v) {
        if (width > left()) return false;
        *v = width == 0 ? 0 : load_le(p_ + pos_, static_cast<int>(width));
        pos_ += width;
        return true;
    }
    bool sized(unsigned length_type, uint64_t *v) { return value(kFieldBytes[length_type & 3], v); }
    bool skip(uint64_t n) {
        if (n > left()) return false;
        pos_ += static_cast<size_t>(n);
        return true;
    }
    uint8_t byte_at(size_t at) const { return p_[at]; }

private:
    const uint8_t *p_;
    size_t size_;
    size_t pos_ = 0;
};

// The reader's test of an error correction flags byte.
bool acceptable_flags(unsigned b) {
    unsigned len = b & 0x0F;
    unsigned type = (b >> 5) & 3;
    return (type == 0 && len == 2) || (type != 0 && len == 0) || (len == 2 && (b & 0xF0) == 0xF0);
}

// The sub-payloads of a compressed payload: each a length byte and that many
// bytes (none for a length of 0, which the reader passes), filling the
// payload exactly, as the reader needs them to complete its object.
bool sub_payloads_fit(const Fields &f, size_t at, uint64_t length) {
    uint64_t done = 0;
    while (done < length) {
        uint64_t n = f.byte_at(at + static_cast<size_t>(done));
        if (n > length - done - 1) return false;
        done += 1 + n;
    }
    return true;
}

}  // namespace

PacketVerdict check_packet(const uint8_t *p, size_t size, const StreamNumbers &streams, bool strict,
                           CheckedPacket *out) {
    out->payloads = 0;
    out->headers_read = 0;
    out->payload_flags_at = 0;
    out->stopped = false;
    out->undeclared = false;
    Fields f(p, size);
    uint64_t first = 0, length_flags = 0, property_flags = 0;
    if (!f.value(1, &first)) return PacketVerdict::kRejected;
    if ((first & kErrorCorrectionPresent) != 0) {
        if (!acceptable_flags(static_cast<unsigned>(first)) || (first & kOpaqueData) != 0) return PacketVerdict::kRejected;
        if (strict && first != kUsualFirstByte) return PacketVerdict::kRejected;
        if (!f.skip(first & 0x0F) || !f.value(1, &length_flags)) return PacketVerdict::kRejected;
    } else {
        length_flags = first;  // no error correction: the Length Type Flags
    }
    uint64_t packet_length = 0, sequence = 0, padding = 0, send_time = 0, duration = 0;
    if (!f.value(1, &property_flags) || !f.sized(static_cast<unsigned>(length_flags >> 5), &packet_length) ||
        !f.sized(static_cast<unsigned>(length_flags >> 1), &sequence) ||
        !f.sized(static_cast<unsigned>(length_flags >> 3), &padding) || !f.value(4, &send_time) ||
        !f.value(2, &duration))
        return PacketVerdict::kRejected;
    if ((property_flags & 3) != 1 || sequence != 0) return PacketVerdict::kRejected;
    // Packet Length and Padding Length matter to the reader only where a
    // single payload runs to the padding; there a length that does not fit
    // makes the payload not fit.
    const uint64_t end = packet_length != 0 ? packet_length : size;
    const bool multiple = (length_flags & kMultiplePayloads) != 0;
    uint64_t payloads = 1, payload_length_type = 0;
    if (multiple) {
        uint64_t payload_flags = 0;
        out->payload_flags_at = f.pos();
        if (!f.value(1, &payload_flags)) return PacketVerdict::kRejected;
        payloads = payload_flags & 0x3F;
        payload_length_type = payload_flags >> 6;
        if (strict && payloads == 0) return PacketVerdict::kRejected;
    }
    const unsigned number_type = static_cast<unsigned>(property_flags >> 4);
    const unsigned offset_type = static_cast<unsigned>(property_flags >> 2);
    // A payload that does not fit ends what the reader takes of the packet;
    // one of an undeclared stream is passed over and the reader goes on.
    bool damaged = false;
    for (uint64_t i = 0; i < payloads; ++i) {
        uint64_t stream = 0, number = 0, offset = 0, replicated = 0;
        if (!f.value(1, &stream) || !f.sized(number_type, &number) || !f.sized(offset_type, &offset) ||
            !f.value(1, &replicated)) {
            damaged = out->stopped = true;
            break;
        }
        CheckedPayload &pl = out->payload[out->payloads];
        pl.stream = static_cast<uint8_t>(stream & 0x7F);
        pl.key = (stream & 0x80) != 0;
        pl.compressed = replicated == 1;
        pl.object_number = static_cast<uint32_t>(number);
        pl.offset = 0;
        pl.object_size = 0;
        pl.pts_ms = -1;
        bool fits = true;
        if (replicated == 1) {
            pl.pts_ms = static_cast<int64_t>(offset);
            fits = f.skip(1);  // presentation time delta
        } else if (replicated >= 8) {
            uint64_t object_size = 0, time = 0;
            fits = f.value(4, &object_size) && f.value(4, &time) && f.skip(replicated - 8);
            pl.offset = static_cast<uint32_t>(offset);
            pl.object_size = static_cast<uint32_t>(object_size);
            pl.pts_ms = static_cast<int64_t>(time);
        } else {
            fits = f.skip(replicated);
        }
        uint64_t length = 0;
        if (fits && multiple) {
            fits = f.sized(static_cast<unsigned>(payload_length_type), &length);
        } else if (fits) {
            const uint64_t used = f.pos() + padding;
            fits = used <= end;
            length = fits ? end - used : 0;
        }
        fits = fits && length <= f.left();
        if (fits && pl.object_size == 0) pl.object_size = static_cast<uint32_t>(length);
        fits = fits && uint64_t{pl.offset} + length <= pl.object_size;
        fits = fits && (!pl.compressed || sub_payloads_fit(f, f.pos(), length));
        if (!fits || (strict && length == 0)) {
            damaged = out->stopped = true;
            break;
        }
        pl.length = static_cast<uint32_t>(length);
        f.skip(length);
        ++out->headers_read;
        if (!streams.known[pl.stream]) {
            damaged = out->undeclared = true;  // passed over; the payloads behind it are read
            continue;
        }
        ++out->payloads;
    }
    out->payloads_end = f.pos();
    if (strict && damaged) return PacketVerdict::kRejected;
    if (!damaged) {
        if (strict && f.pos() + padding != end) return PacketVerdict::kRejected;
        return PacketVerdict::kTaken;
    }
    if (strict || out->payloads == 0) return PacketVerdict::kRejected;
    return PacketVerdict::kDamagedPayloads;
}

}  // namespace asfkit
