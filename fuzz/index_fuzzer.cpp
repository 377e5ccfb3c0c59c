// Simple Index reading from arbitrary bytes: asf_set_index on the input as a
// block, asf_readindex on it as a stream, then the index queries and the
// index lookup of seeking over what was taken.
#include "asf/stream_table.h"
#include "fuzz_support.h"

namespace {

// A context with one video stream that has no index, and the packet values
// the lookup multiplies with.
asf_context_t *context_with_video(xmedia_io_t *io) {
    asf_context_t *ctx = asf_create(io, nullptr);
    fuzz::check(ctx != nullptr, "asf_create failed");
    asf_stream_t *st = asfkit::stream_new();
    fuzz::check(st != nullptr, "stream_new failed");
    st->flags = 1;
    st->info.codec.type = 2;
    ctx->streams = st;
    ctx->stream_count = 1;
    ctx->max_packet_size = 1000;
    ctx->data_offset = 5050;
    ctx->data_size = 1000050;
    ctx->total_packets = 1000;
    ctx->play_duration = 1000000000;
    return ctx;
}

void query(asf_context_t *ctx, fuzz::Knobs &knobs) {
    ctx->video_stream = ctx->streams;
    fuzz::check_context(ctx);
    asf_printindex(ctx, fuzz::null_sink());
    uint64_t interval = static_cast<uint64_t>(ctx->streams->index_interval);
    const int64_t times[] = {0, 1, static_cast<int64_t>(interval / 10), static_cast<int64_t>(knobs.u32()),
                             static_cast<int64_t>(knobs.u64() >> 1)};
    for (int64_t t : times) {
        asf_offset_by_timestamp(ctx, t, 0);
        asf_offset_by_timestamp(ctx, t, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin_input();
    if (size > 0x7fffffff) return 0;
    fuzz::Knobs knobs(data, size);
    {
        fuzz::MemoryIo none;
        asf_context_t *ctx = context_with_video(none.io());
        asf_set_index(ctx, data, static_cast<int>(size));
        query(ctx, knobs);
        asf_destroy(ctx);
    }
    {
        // The stream stands behind the 24-byte object header, as asf_readindex expects.
        fuzz::MemoryIo mem(fuzz::Bytes(data, data + size));
        asf_context_t *ctx = context_with_video(mem.io());
        xmedia_io_seek(mem.io(), 24, SEEK_SET);
        asf_readindex(ctx);
        query(ctx, knobs);
        asf_destroy(ctx);
    }
    return 0;
}
