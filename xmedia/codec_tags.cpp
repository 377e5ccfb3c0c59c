// TODO(header parsing): the tag tables and the lookup.
#include <asfkit/xmedia.h>

extern "C" {
const xmedia_codec_tag_t xmedia_codec_video_tags[41] = {};
const xmedia_codec_tag_t xmedia_codec_wav_tags[18] = {};
int xmedia_codec_id(const xmedia_codec_tag_t *, uint32_t) { return 0; }
}
