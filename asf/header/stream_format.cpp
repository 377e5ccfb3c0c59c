// asf_stream_format: a stream's decoder facts in one record, gathered from
// its format structure (asf_stream_t's codec part) and the header facts.
#include <asfkit/asf_facts.h>

#include <cstring>

#include "asf/header/header_facts.h"
#include "asf/stream_table.h"
#include "asf/context_state.h"  // the Language List, read with the tags

namespace asfkit {

namespace {

constexpr uint32_t kWaveFormatExtensible = 0xFFFE;
// Valid bits, channel mask and SubFormat: the extensible part in front of
// whatever codec data follows.
constexpr int kExtensibleExtra = 22;

void fill_extradata(const xmedia_codec_t &c, asf_stream_format_t *out) {
    const uint8_t *data = c.extradata;
    int size = c.extradata != nullptr && c.extradata_size > 0 ? c.extradata_size : 0;
    if (c.type == 1 && c.codec_tag == kWaveFormatExtensible && size >= kExtensibleExtra) {
        data += kExtensibleExtra;
        size -= kExtensibleExtra;
    }
    out->extradata = size > 0 ? data : nullptr;
    out->extradata_size = size;
}

const char *stream_language(asf_context_t *ctx, int number) {
    const StreamFacts *f = stream_facts(ctx, number);
    if (f == nullptr || !f->has_language) return "";
    const char *name = language_list_entry(ctx, f->language_index);
    return name != nullptr ? name : "";
}

}  // namespace

}  // namespace asfkit

extern "C" {

int asf_stream_format(asf_context_t *ctx, int number, asf_stream_format_t *out) {
    std::memset(out, 0, sizeof *out);
    out->language = "";
    asf_stream_t *st = asfkit::stream_by_number(ctx, number);
    if (st == nullptr) return 0;
    const xmedia_codec_t &c = st->info.codec;
    out->number = number;
    out->type = asf_stream_type(st);
    out->codec_id = c.codec_id;
    out->codec_tag = c.codec_tag;
    out->sub_format_tag = static_cast<uint32_t>(asf_stream_wave_subformat_tag(ctx, number));
    asfkit::fill_extradata(c, out);
    if (c.type == 1) {
        out->channels = c.channels;
        out->sample_rate = c.sample_rate;
        out->block_align = c.block_align;
        // The reader keeps the format's average bytes per second times 8.
        out->average_bytes_per_second = static_cast<int>(static_cast<uint32_t>(c.bit_rate) >> 3);
        out->valid_bits = asf_stream_valid_bits(ctx, number);
        out->channel_mask = asf_stream_channel_mask(ctx, number);
    } else if (c.type == 2) {
        out->width = c.width;
        out->height = c.height;
    }
    out->bits_per_sample = c.bits_per_sample;
    out->bit_rate = asf_stream_average_bitrate(ctx, number);
    out->frame_duration = asf_stream_frame_duration(ctx, number);
    out->frame_rate = asf_stream_frame_rate(ctx, number);
    out->max_object_size = st->has_ext_props && st->max_object_size > 0 ? st->max_object_size : 0;
    out->language = asfkit::stream_language(ctx, number);
    return 1;
}

}  // extern "C"
