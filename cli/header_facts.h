// What the header parse put into the context, gathered in the order the
// tool shows it: streams by stream number (the context lists them from the
// one declared last), indexes with the stream that holds them.
#ifndef ASFKIT_CLI_HEADER_FACTS_H
#define ASFKIT_CLI_HEADER_FACTS_H

#include <asfkit/asfkit.h>

#include <cstdint>
#include <string>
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
    int bit_rate;         // bits per second, asf_stream_average_bitrate: the Extended Stream Properties'
                          // Data Bitrate, else the Stream Bitrate Properties', else the format's; 0 none
    int width;
    int height;
    int extradata_size;
    int decoder_info_size;  // Type-Specific Data Length
    int buffer_size;
    int mutex_index;
    std::string codec;          // the library's name of the codec; "" unknown
    int64_t frame_duration;     // 100-ns units per frame; 0 unknown
    double frame_rate;          // frames per second; 0 unknown
    int sub_format_tag;         // WAVE_FORMAT_EXTENSIBLE: the real format's tag; 0 otherwise
    int valid_bits;             // WAVE_FORMAT_EXTENSIBLE: valid bits per sample; 0 otherwise
    uint32_t channel_mask;      // WAVE_FORMAT_EXTENSIBLE: speaker positions; 0 otherwise
};

struct IndexFacts {
    int stream;               // number of the stream holding it
    int64_t interval;         // 100-nanosecond units
    uint32_t count;
    const uint32_t *packets;  // packet number of each entry; the context owns it
    // A column of the Index Object instead of a Simple Index (its packets
    // are the column's copy; kNoIndexPacket where an entry names none).
    bool index_object = false;
};

constexpr uint32_t kNoIndexPacket = UINT32_MAX;

std::vector<StreamFacts> collect_streams(asf_context_t *ctx);
std::vector<IndexFacts> collect_indexes(asf_context_t *ctx);

// 100-nanosecond units to milliseconds.
inline int64_t units_to_ms(int64_t units) { return units / 10000; }

}  // namespace cli

#endif
