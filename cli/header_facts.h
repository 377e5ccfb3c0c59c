// What the header parse put into the context, gathered in the order the
// tool shows it: streams by stream number (the context lists them from the
// one declared last), indexes with the stream that holds them.
#ifndef ASFKIT_CLI_HEADER_FACTS_H
#define ASFKIT_CLI_HEADER_FACTS_H

#include <asfkit/asfkit.h>

#include <cstdint>
#include <vector>

namespace cli {

struct StreamFacts {
    int number;
    int type;             // 1 audio, 2 video, 0 other
    int codec_id;
    uint32_t tag;         // WAVE format tag or FourCC
    int channels;
    int sample_rate;
    int bits;             // bits per sample; the bitmap bit count for video
    int block_align;
    int bit_rate;
    int width;
    int height;
    int extradata_size;
    int decoder_info_size;  // Type-Specific Data Length
    int buffer_size;
    int mutex_index;
};

struct IndexFacts {
    int stream;               // number of the stream holding it
    int64_t interval;         // 100-nanosecond units
    uint32_t count;
    const uint32_t *packets;  // packet number of each entry; the context owns it
};

std::vector<StreamFacts> collect_streams(asf_context_t *ctx);
std::vector<IndexFacts> collect_indexes(asf_context_t *ctx);

// 100-nanosecond units to milliseconds.
inline int64_t units_to_ms(int64_t units) { return units / 10000; }

}  // namespace cli

#endif
