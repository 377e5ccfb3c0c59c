// File, metadata and stream accessors: one function per value.
#include <asfkit/asf.h>

#include "asf/guids.h"
#include "asf/stream_table.h"

namespace {

// One shared, constant empty string for absent metadata. Never released.
const char kEmpty[1] = {'\0'};

char *empty_string() { return const_cast<char *>(kEmpty); }

char *utf8_or_empty(asf_context_t *ctx, void *block, int len) {
    if (ctx->utf8_convert == nullptr) return empty_string();
    if (len <= 0) return empty_string();
    return ctx->utf8_convert(block, len);
}

}  // namespace

extern "C" {

int asf_is_broadcast(asf_context_t *ctx) { return ctx->broadcast; }
int asf_preroll(asf_context_t *ctx) { return static_cast<int>(ctx->preroll); }

int64_t asf_duration(asf_context_t *ctx) {
    // 100-ns units to milliseconds, as an unsigned division.
    // The preroll is taken off in unsigned arithmetic too: it comes from the
    // file unchecked, and a signed subtraction could overflow.
    uint64_t ms = static_cast<uint64_t>(ctx->play_duration) / 10000u;
    return static_cast<int64_t>(ms - static_cast<uint64_t>(ctx->preroll));
}

int asf_max_packet_size(asf_context_t *ctx) { return static_cast<int>(ctx->max_packet_size); }
int asf_stream_count(asf_context_t *ctx) { return ctx->stream_count; }

asf_stream_t *asf_stream(asf_context_t *ctx, int index) {
    if (index < 0) return nullptr;
    asf_stream_t *st = ctx->streams;
    for (int i = 0; st != nullptr && i < index; ++i) st = st->next;
    return st;
}

asf_stream_t *asf_stream_by_number(asf_context_t *ctx, int number) { return asfkit::stream_by_number(ctx, number); }

int asf_has_playready(asf_context_t *ctx) { return ctx->has_playready; }
int64_t asf_dataobject_offset(asf_context_t *ctx) { return ctx->data_offset; }

int64_t asf_indexobject_offset(asf_context_t *ctx) {
    // The Data Object starts its fixed header before the first packet; its
    // Object Size counts from there.
    return static_cast<int64_t>(static_cast<uint64_t>(ctx->data_offset) + static_cast<uint64_t>(ctx->data_size) -
                                static_cast<uint64_t>(asfkit::kDataObjectHeaderSize));
}

void *asf_meta_title(asf_context_t *ctx, int *len) {
    *len = ctx->title_len;
    return ctx->title;
}
void *asf_meta_author(asf_context_t *ctx, int *len) {
    *len = ctx->author_len;
    return ctx->author;
}
void *asf_meta_copyright(asf_context_t *ctx, int *len) {
    *len = ctx->copyright_len;
    return ctx->copyright;
}
void *asf_meta_description(asf_context_t *ctx, int *len) {
    *len = ctx->description_len;
    return ctx->description;
}

char *asf_meta_title_utf8(asf_context_t *ctx) { return utf8_or_empty(ctx, ctx->title, ctx->title_len); }
char *asf_meta_author_utf8(asf_context_t *ctx) { return utf8_or_empty(ctx, ctx->author, ctx->author_len); }
char *asf_meta_description_utf8(asf_context_t *ctx) {
    return utf8_or_empty(ctx, ctx->description, ctx->description_len);
}

// Copyright tests its length first and answers null, not "", when there is a
// string but no converter. Callers of the original rely on that difference.
char *asf_meta_copyright_utf8(asf_context_t *ctx) {
    if (ctx->copyright_len <= 0) return empty_string();
    if (ctx->utf8_convert == nullptr) return nullptr;
    return ctx->utf8_convert(ctx->copyright, ctx->copyright_len);
}

int asf_meta_has_title(asf_context_t *ctx) { return ctx->title_len > 0 ? 1 : 0; }
int asf_meta_has_author(asf_context_t *ctx) { return ctx->author_len > 0 ? 1 : 0; }
int asf_meta_has_copyright(asf_context_t *ctx) { return ctx->copyright_len > 0 ? 1 : 0; }
int asf_meta_has_description(asf_context_t *ctx) { return ctx->description_len > 0 ? 1 : 0; }

int asf_stream_id(asf_stream_t *st) { return st->flags & 0x7f; }
int asf_stream_type(asf_stream_t *st) { return st->info.codec.type; }
int asf_stream_codec(asf_stream_t *st) { return st->info.codec.codec_id; }
int asf_stream_bitrate(asf_stream_t *st) { return st->info.codec.bit_rate; }
int asf_stream_audio_channels(asf_stream_t *st) { return st->info.codec.channels; }
int asf_stream_audio_bits(asf_stream_t *st) { return st->info.codec.bits_per_sample; }
int asf_stream_audio_samplerate(asf_stream_t *st) { return st->info.codec.sample_rate; }
int asf_stream_video_width(asf_stream_t *st) { return st->info.codec.width; }
int asf_stream_video_height(asf_stream_t *st) { return st->info.codec.height; }
int asf_stream_video_fps(asf_stream_t *st) { return st->info.codec.sample_rate; }
int asf_stream_mutex_index(asf_stream_t *st) { return st->mutex_index; }

void *asf_stream_decoderinfo(asf_stream_t *st, int *size) {
    *size = st->info.decoder_info_size;
    return st->info.decoder_info;
}

int asf_stream_buffer_size(asf_stream_t *st, asf_context_t *ctx) {
    return st->has_ext_props ? st->max_object_size : static_cast<int>(ctx->max_packet_size);
}

}  // extern "C"
