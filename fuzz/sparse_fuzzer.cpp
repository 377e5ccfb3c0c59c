// Hostile sizes on large files: the input is a short file and a recipe
// (sparse_file.h) that blows up the Data Object's size, the packet counts,
// the index's entry count, the durations and the file's length (up to a
// terabyte, or a stream that cannot tell its length), served by a virtual
// stream without building the file. The library must stay within the
// per-input allocation cap and the time limit on all of it: the header
// parse with the index behind the data, the first megabytes of the demux,
// both seeks, and the header-only path the Java entry takes.
#include <cstdint>

#include "fuzz_support.h"
#include "sparse_file.h"

namespace {

// The demux reads at most this far into the data, and this many calls:
// what a file of any length costs per byte is the question, not reading a
// terabyte of filler.
constexpr int64_t kDemuxBytes = int64_t{4} << 20;
constexpr int kDemuxCalls = 20000;

void demux_start(asf_context_t *ctx, fuzz::SparseFile &file) {
    const int64_t stop = file.data_start() + kDemuxBytes;
    for (int calls = 0; calls < kDemuxCalls && file.pos() < stop; ++calls) {
        xmedia_packet_t *pkt = nullptr;
        const int r = asf_parse(ctx, &pkt);
        fuzz::check(r >= 0 && r <= 2, "asf_parse result out of range");
        if (pkt != nullptr) {
            fuzz::check_packet(ctx, pkt);
            asf_packet_unref(pkt);
        }
        if (r == 1) return;
    }
}

void seeks(asf_context_t *ctx, const fuzz::Recipe &recipe) {
    // The duration comes from the file: any value, negative ones too.
    const int64_t duration_ms = asf_duration(ctx);
    const int64_t duration_us = duration_ms > 0 && duration_ms < INT64_MAX / 1000 ? duration_ms * 1000 : 0;
    const int64_t targets[] = {duration_us / 2, duration_us > 0 ? duration_us - 1 : 0,
                               static_cast<int64_t>(recipe.raw_b >> 1)};
    for (int64_t t : targets) {
        const int r = asf_seek(ctx, t, recipe.index_choice & 1);
        fuzz::check(r == 0 || r == 1, "asf_seek result out of range");
        fuzz::parse_some(ctx, 8);
        const int k = asf_seek_key(ctx, t, 0, recipe.count_choice & 1);
        fuzz::check(k >= 0 && k <= 3, "asf_seek_key result out of range");
        fuzz::parse_some(ctx, 8);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin_input();
    if (size < fuzz::kRecipeSize) return 0;
    const fuzz::Recipe recipe = fuzz::Recipe::from(data + size - fuzz::kRecipeSize);
    const size_t file_size = size - fuzz::kRecipeSize;
    {
        fuzz::SparseFile file(data, file_size, recipe);
        asf_context_t *ctx = asf_create(file.io(), nullptr);
        fuzz::check(ctx != nullptr, "asf_create failed");
        asf_set_diagnostics(ctx, nullptr, nullptr);
        if (asf_parseheader(ctx) == 0) {
            asf_set_streaming(ctx, (recipe.flags & fuzz::kStreaming) != 0);
            demux_start(ctx, file);
            asf_indexobject_count(ctx);
            asf_set_streaming(ctx, 0);
            seeks(ctx, recipe);
            fuzz::check_context(ctx);
        }
        asf_destroy(ctx);
    }
    {
        // The Java entry's path: the header walk and the index offset.
        fuzz::SparseFile file(data, file_size, recipe);
        asf_context_t *ctx = asf_create(file.io(), nullptr);
        fuzz::check(ctx != nullptr, "asf_create failed");
        int64_t data_size = 0;
        if (asf_parseheader_only(ctx, &data_size) == 0) asf_indexobject_offset(ctx);
        asf_destroy(ctx);
    }
    return 0;
}
