/*
 * Copies what the parsed context knows about its streams and indexes into plain lists. Both
 * collectors walk the same linked list of stream records from asf_stream(ctx, 0) and sort the
 * result by stream number. Stream facts come partly from the record itself and partly from lookups
 * by number. Index facts borrow the packet array instead of copying it, so they must not be used
 * after the context is gone.
 */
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
    f.width = asf_stream_video_width(st);
    f.height = asf_stream_video_height(st);
    f.extradata_size = st->info.codec.extradata_size;
    asf_stream_decoderinfo(st, &f.decoder_info_size);
    f.buffer_size = asf_stream_buffer_size(st, ctx);
    f.mutex_index = asf_stream_mutex_index(st);
    // Looked up by number, not by record, so records sharing a number ask for the same name.
    f.codec = asf_stream_codec_name(ctx, f.number);
    // What the library keeps by stream number, from its decoder record (the
    // fields above are this record's own: a header may repeat a number).
    asf_stream_format_t format;
    asf_stream_format(ctx, f.number, &format);
    f.bit_rate = format.bit_rate;
    f.frame_duration = format.frame_duration;
    f.frame_rate = format.frame_rate;
    f.sub_format_tag = static_cast<int>(format.sub_format_tag);
    f.valid_bits = format.valid_bits;
    f.channel_mask = format.channel_mask;
    return f;
}

}  // namespace

std::vector<StreamFacts> collect_streams(asf_context_t *ctx) {
    std::vector<StreamFacts> streams;
    for (asf_stream_t *st = asf_stream(ctx, 0); st != nullptr; st = st->next) streams.push_back(facts_of(ctx, st));
    // Stable: two records with one number (a damaged file) keep header order.
    std::reverse(streams.begin(), streams.end());
    // Declared as 2, 1, 2, the records arrive last first; the reversal restores that order and the
    // sort gives 1, 2, 2 with the earlier 2 in front.
    std::stable_sort(streams.begin(), streams.end(),
                     [](const StreamFacts &a, const StreamFacts &b) { return a.number < b.number; });
    return streams;
}

std::vector<IndexFacts> collect_indexes(asf_context_t *ctx) {
    std::vector<IndexFacts> indexes;
    for (asf_stream_t *st = asf_stream(ctx, 0); st != nullptr; st = st->next) {
        // Streams without an index add nothing, so the result may be empty.
        if (st->index != nullptr) indexes.push_back({asf_stream_id(st), st->index_interval, st->index_count, st->index});
    }
    std::stable_sort(indexes.begin(), indexes.end(),
                     [](const IndexFacts &a, const IndexFacts &b) { return a.stream < b.stream; });
    return indexes;
}

}  // namespace cli
