// Readable names for a stream's codec: the FourCC text of a video stream,
// the usual name of an audio stream's WAVE format tag.
#ifndef ASFKIT_CLI_CODEC_NAMES_H
#define ASFKIT_CLI_CODEC_NAMES_H

#include <cstdint>
#include <string>

namespace cli {

// "audio", "video" or "other" for asf_stream_type's 1, 2, anything else.
const char *stream_type_name(int type);
// The codec's readable name; "" when the tag has none we know.
std::string codec_name(int type, uint32_t tag);
// The tag as the corpus files write it: 0x%04x for audio, 0x%08x otherwise.
std::string codec_tag_text(int type, uint32_t tag);

}  // namespace cli

#endif
