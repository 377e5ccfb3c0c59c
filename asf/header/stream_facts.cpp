// Per-stream header facts: the Stream Bitrate Properties Object's records,
// what the Extended Stream Properties give beyond the extension systems,
// the WAVE_FORMAT_EXTENSIBLE fields of a stream's format and its codec name.
#include <cstdint>
#include <cstring>

#include "asf/header/header_facts.h"
#include "asf/header/header_walk.h"
#include "asf/stream_table.h"
#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

constexpr uint32_t kWaveFormatExtensible = 0xFFFE;
// Valid Bits Per Sample (2), Channel Mask (4), SubFormat GUID (16): what
// an extensible format carries behind its 18-byte fixed part.
constexpr int kExtensibleExtra = 22;
// The SubFormat GUIDs that stand for a plain WAVE format tag share these
// last 12 bytes (file order): XXXXXXXX-0000-0010-8000-00AA00389B71.
constexpr uint8_t kWaveGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr int kFramesPerSecondUnits = 10000000;

// The extra data of an extensible stream's format, null for other streams.
const uint8_t *extensible_extra(asf_context_t *ctx, int number) {
    asf_stream_t *st = stream_by_number(ctx, number);
    if (st == nullptr) return nullptr;
    const xmedia_codec_t &c = st->info.codec;
    if (c.type != 1 || c.codec_tag != kWaveFormatExtensible) return nullptr;
    if (c.extradata == nullptr || c.extradata_size < kExtensibleExtra) return nullptr;
    return c.extradata;
}

}  // namespace

// Records of Flags (2: the stream number in the low 7 bits) and Average
// Bitrate (4). A count larger than the records the object holds fails it
// before the loop, as the walk always did.
void read_stream_bitrate_properties(HeaderWalk &walk, ObjectReader &object, int) {
    int count = object.le16();
    if (count <= 0 || !object.take(static_cast<int64_t>(count) * 6)) return;
    for (int i = 0; i < count; ++i) {
        int flags = object.le16();
        uint32_t bitrate = object.le32();
        if (StreamFacts *f = stream_facts_to_fill(walk.ctx, flags & 0x7F, &walk.out_of_memory)) f->bitrate = bitrate;
        if (walk.out_of_memory) return;
    }
}

bool record_extended_stream_facts(asf_context_t *ctx, int number, const ExtendedStreamFacts &facts) {
    bool out_of_memory = false;
    StreamFacts *f = stream_facts_to_fill(ctx, number, &out_of_memory);
    if (f == nullptr) return !out_of_memory;
    f->data_bitrate = facts.data_bitrate;
    f->frame_duration = facts.frame_duration;
    f->has_language = true;
    f->language_index = facts.language_index;
    return true;
}

const char *codec_name_of(int type, uint32_t tag, uint32_t sub_format_tag) {
    if (type == 1 && tag == kWaveFormatExtensible && sub_format_tag != 0) return xmedia_codec_name(1, sub_format_tag);
    return xmedia_codec_name(type, tag);
}

}  // namespace asfkit

extern "C" {

int asf_stream_average_bitrate(asf_context_t *ctx, int number) {
    asf_stream_t *st = asfkit::stream_by_number(ctx, number);
    const asfkit::StreamFacts *f = asfkit::stream_facts(ctx, number);
    if (st == nullptr) return 0;
    // The Extended Stream Properties' Data Bitrate is the leak rate the
    // stream's data is sent at; some Windows Media encoders fill the Stream
    // Bitrate Properties with the peak instead (576894 bit/s for data that
    // runs at 38700), so that record comes second. Bit rates beyond INT_MAX
    // are no real stream's: they read as unknown.
    if (f != nullptr && f->data_bitrate != 0 && f->data_bitrate <= INT32_MAX) return static_cast<int>(f->data_bitrate);
    if (f != nullptr && f->bitrate != 0 && f->bitrate <= INT32_MAX) return static_cast<int>(f->bitrate);
    int own = asf_stream_bitrate(st);
    return own > 0 ? own : 0;
}

int64_t asf_stream_frame_duration(asf_context_t *ctx, int number) {
    if (asfkit::stream_by_number(ctx, number) == nullptr) return 0;
    const asfkit::StreamFacts *f = asfkit::stream_facts(ctx, number);
    return f != nullptr && f->frame_duration > 0 ? f->frame_duration : 0;
}

double asf_stream_frame_rate(asf_context_t *ctx, int number) {
    int64_t duration = asf_stream_frame_duration(ctx, number);
    return duration > 0 ? asfkit::kFramesPerSecondUnits / static_cast<double>(duration) : 0.0;
}

int asf_stream_wave_subformat(asf_context_t *ctx, int number, asf_guid_t *sub_format) {
    const uint8_t *extra = asfkit::extensible_extra(ctx, number);
    if (extra == nullptr) return 0;
    if (sub_format != nullptr) std::memcpy(sub_format->bytes, extra + 6, sizeof sub_format->bytes);
    return 1;
}

int asf_stream_wave_subformat_tag(asf_context_t *ctx, int number) {
    const uint8_t *extra = asfkit::extensible_extra(ctx, number);
    if (extra == nullptr) return 0;
    const uint8_t *guid = extra + 6;
    if (std::memcmp(guid + 4, asfkit::kWaveGuidTail, sizeof asfkit::kWaveGuidTail) != 0) return 0;
    uint64_t data1 = asfkit::load_le(guid, 4);
    return data1 <= 0xFFFF ? static_cast<int>(data1) : 0;
}

int asf_stream_valid_bits(asf_context_t *ctx, int number) {
    const uint8_t *extra = asfkit::extensible_extra(ctx, number);
    return extra != nullptr ? static_cast<int>(asfkit::load_le(extra, 2)) : 0;
}

uint32_t asf_stream_channel_mask(asf_context_t *ctx, int number) {
    const uint8_t *extra = asfkit::extensible_extra(ctx, number);
    return extra != nullptr ? static_cast<uint32_t>(asfkit::load_le(extra + 2, 4)) : 0;
}

const char *asf_stream_channel_layout(asf_context_t *ctx, int number) {
    asf_stream_t *st = asfkit::stream_by_number(ctx, number);
    if (st == nullptr || st->info.codec.type != 1) return "";
    uint32_t mask = asf_stream_channel_mask(ctx, number);
    if (mask == 0 && st->info.codec.channels == 1) mask = 0x4;  // front centre
    if (mask == 0 && st->info.codec.channels == 2) mask = 0x3;  // front left and right
    return xmedia_channel_layout_name(mask);
}

const char *asf_stream_codec_name(asf_context_t *ctx, int number) {
    asf_stream_t *st = asfkit::stream_by_number(ctx, number);
    if (st == nullptr) return "";
    const xmedia_codec_t &c = st->info.codec;
    const bool extensible = c.type == 1 && c.codec_tag == asfkit::kWaveFormatExtensible;
    const int sub = extensible ? asf_stream_wave_subformat_tag(ctx, number) : 0;
    return asfkit::codec_name_of(c.type, c.codec_tag, static_cast<uint32_t>(sub));
}

}  // extern "C"
