// The generic stream descriptor: a decoder's view of one stream.
#include <asfkit/xmedia.h>

extern "C" {

xmedia_stream_t *xmedia_stream_init(xmedia_stream_t *st) {
    st->codec.type = 0;
    st->codec.codec_id = 0;
    st->codec.codec_tag = 0;
    st->codec.bit_rate = 0;
    st->codec.sample_rate = 0;
    st->codec.extradata = nullptr;
    st->codec.extradata_size = 0;
    st->codec.channels = 0;
    st->codec.bits_per_sample = 0;
    st->codec.block_align = 0;
    st->codec.width = 0;
    st->codec.height = 0;
    st->decoder_info = nullptr;
    st->decoder_info_size = 0;
    return st;
}

}  // extern "C"
