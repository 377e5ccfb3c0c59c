// The payload headers of one data packet, read from memory (asf/data/packet_scan.h).
// The layout is the packet reader's; only what tells where an object starts
// and when it is presented is kept.
#include "asf/data/packet_scan.h"

#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

// Bytes of a field of length type 0..3 (absent, 1, 2 or 4 bytes).
constexpr size_t kFieldBytes[4] = {0, 1, 2, 4};

class Bytes {
public:
    explicit Bytes(PacketSource &src) : src_(src), size_(src.size()) {}
    bool has(size_t n) const { return n <= size_ - pos_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    // A field of `width` bytes, or false when it does not fit.
    bool value(size_t width, uint64_t *v) {
        if (!has(width)) return false;
        uint8_t b[8];
        if (width != 0 && !src_.read(pos_, width, b)) return false;
        *v = width == 0 ? 0 : load_le(b, static_cast<int>(width));
        pos_ += width;
        return true;
    }
    bool sized(int length_type, uint64_t *v) { return value(kFieldBytes[length_type & 3], v); }
    bool skip(uint64_t n) {
        if (n > size_ - pos_) return false;
        pos_ += static_cast<size_t>(n);
        return true;
    }

private:
    PacketSource &src_;
    size_t size_;
    size_t pos_ = 0;
};

constexpr uint8_t kErrorCorrectionPresent = 0x80;
constexpr uint8_t kOpaqueData = 0x10;
constexpr uint8_t kMultiplePayloads = 0x01;

// The error correction part; false for a packet that holds no payloads to
// read. A first byte with bit 7 clear is the Length Type Flags themselves
// (packets written without error correction data).
bool skip_error_correction(Bytes &b, PacketSource &src) {
    uint8_t first = 0;
    if (!b.has(1) || !src.read(0, 1, &first)) return false;
    if ((first & kErrorCorrectionPresent) == 0) return true;
    if ((first & kOpaqueData) != 0) return false;
    return b.skip(1 + (first & 0x0F));
}

class MemoryPacket final : public PacketSource {
public:
    MemoryPacket(const uint8_t *p, size_t size) : p_(p), size_(size) {}
    size_t size() const override { return size_; }
    bool read(size_t at, size_t n, uint8_t *out) override {
        if (at > size_ || n > size_ - at) return false;
        for (size_t i = 0; i < n; ++i) out[i] = p_[at + i];
        return true;
    }

private:
    const uint8_t *p_;
    size_t size_;
};

}  // namespace

void scan_packet(const uint8_t *p, size_t size, ScannedPacket *out) {
    MemoryPacket packet(p, size);
    scan_packet(packet, out);
}

void scan_packet(PacketSource &src, ScannedPacket *out) {
    out->parsed = false;
    out->send_time = 0;
    out->duration = 0;
    out->starts = 0;
    out->spans = 0;
    const size_t size = src.size();
    Bytes b(src);
    if (!skip_error_correction(b, src)) return;
    uint64_t length_flags = 0, property_flags = 0, packet_length = 0, sequence = 0, padding = 0;
    uint64_t send_time = 0, duration = 0;
    if (!b.value(1, &length_flags) || !b.value(1, &property_flags)) return;
    if (!b.sized(static_cast<int>(length_flags >> 5), &packet_length) ||
        !b.sized(static_cast<int>(length_flags >> 1), &sequence) ||
        !b.sized(static_cast<int>(length_flags >> 3), &padding) || !b.value(4, &send_time) ||
        !b.value(2, &duration)) {
        return;
    }
    out->parsed = true;
    out->send_time = static_cast<uint32_t>(send_time);
    out->duration = static_cast<uint16_t>(duration);
    const bool multiple = (length_flags & kMultiplePayloads) != 0;
    uint64_t payloads = 1, payload_length_type = 0;
    if (multiple) {
        uint64_t payload_flags = 0;
        if (!b.value(1, &payload_flags)) return;
        payloads = payload_flags & 0x3F;
        payload_length_type = payload_flags >> 6;
    }
    // A single payload runs to the padding at the end of the packet.
    const uint64_t end = packet_length != 0 && packet_length < size ? packet_length : size;
    const int object_number_type = static_cast<int>(property_flags >> 4);
    const int offset_type = static_cast<int>(property_flags >> 2);
    const int replicated_type = static_cast<int>(property_flags);
    for (uint64_t i = 0; i < payloads; ++i) {
        uint64_t stream = 0, object_number = 0, offset = 0, replicated = 0;
        if (!b.value(1, &stream) || !b.sized(object_number_type, &object_number) || !b.sized(offset_type, &offset) ||
            !b.sized(replicated_type, &replicated)) {
            return;
        }
        int64_t pts = -1;
        uint32_t size = 0;
        bool starts = true;
        bool sized_object = false;
        if (replicated == 1) {
            // Compressed payload: the offset field holds the presentation
            // time, one delta byte follows; it starts objects of its own.
            pts = static_cast<int64_t>(offset);
            if (!b.skip(1)) return;
        } else if (replicated >= 8) {
            uint64_t object_size = 0, time = 0;
            if (!b.value(4, &object_size) || !b.value(4, &time) || !b.skip(replicated - 8)) return;
            pts = static_cast<int64_t>(time);
            size = static_cast<uint32_t>(object_size);
            starts = offset == 0;
            sized_object = true;
        } else if (!b.skip(replicated)) {
            return;
        }
        uint64_t length = 0;
        if (multiple) {
            if (!b.sized(static_cast<int>(payload_length_type), &length)) return;
        } else {
            const uint64_t used = b.pos() + padding;
            length = end > used ? end - used : 0;
        }
        if (starts) {
            ObjectStart &s = out->start[out->starts++];
            s.stream = static_cast<uint8_t>(stream & 0x7F);
            s.key = (stream & 0x80) != 0;
            s.pts_ms = pts;
            s.data = static_cast<uint32_t>(b.pos());
            s.size = size;
        }
        if (sized_object) {
            PayloadSpan &p = out->span[out->spans++];
            p.stream = static_cast<uint8_t>(stream & 0x7F);
            const uint64_t end_in_object = offset + length;
            p.end = end_in_object > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end_in_object);
            p.object_size = size;
        }
        if (!b.skip(length)) return;
    }
}

}  // namespace asfkit
