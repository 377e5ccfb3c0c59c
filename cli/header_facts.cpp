#include "header_facts.h"

#include <algorithm>

namespace cli {

namespace {

StreamFacts facts_of(asf_context_t *ctx, asf_stream_t *st) {
    StreamFacts f{};
    f.number = asf_stream_id(st);
    f.type = asf_stream_type(st);
    f.codec_id = asf_stream_codec(st);
    f.tag = st->info.codec.codec_tag;
    f.channels = asf_stream_audio_channels(st);
    f.sample_rate = asf_stream_audio_samplerate(st);
    f.bits = asf_stream_audio_bits(st);
    f.block_align = st->info.codec.block_align;
    f.bit_rate = asf_stream_average_bitrate(ctx, f.number);
    f.width = asf_stream_video_width(st);
    f.height = asf_stream_video_height(st);
    f.extradata_size = st->info.codec.extradata_size;
    asf_stream_decoderinfo(st, &f.decoder_info_size);
    f.buffer_size = asf_stream_buffer_size(st, ctx);
    f.mutex_index = asf_stream_mutex_index(st);
    f.codec = asf_stream_codec_name(ctx, f.number);
    f.frame_duration = asf_stream_frame_duration(ctx, f.number);
    f.frame_rate = asf_stream_frame_rate(ctx, f.number);
    f.sub_format_tag = asf_stream_wave_subformat_tag(ctx, f.number);
    f.valid_bits = asf_stream_valid_bits(ctx, f.number);
    f.channel_mask = asf_stream_channel_mask(ctx, f.number);
    return f;
}

}  // namespace

std::vector<StreamFacts> collect_streams(asf_context_t *ctx) {
    std::vector<StreamFacts> streams;
    for (asf_stream_t *st = asf_stream(ctx, 0); st != nullptr; st = st->next) streams.push_back(facts_of(ctx, st));
    // Stable: two records with one number (a damaged file) keep header order.
    std::reverse(streams.begin(), streams.end());
    std::stable_sort(streams.begin(), streams.end(),
                     [](const StreamFacts &a, const StreamFacts &b) { return a.number < b.number; });
    return streams;
}

std::vector<IndexFacts> collect_indexes(asf_context_t *ctx) {
    std::vector<IndexFacts> indexes;
    for (asf_stream_t *st = asf_stream(ctx, 0); st != nullptr; st = st->next) {
        if (st->index != nullptr) indexes.push_back({asf_stream_id(st), st->index_interval, st->index_count, st->index});
    }
    std::stable_sort(indexes.begin(), indexes.end(),
                     [](const IndexFacts &a, const IndexFacts &b) { return a.stream < b.stream; });
    return indexes;
}

}  // namespace cli
