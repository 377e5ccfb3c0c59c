// How the tool writes a stream's type and codec tag (the codec's name is the
// library's, asf_stream_codec_name).
#ifndef ASFKIT_CLI_CODEC_NAMES_H
#define ASFKIT_CLI_CODEC_NAMES_H

#include <cstdint>
#include <string>

namespace cli {

// "audio", "video" or "other" for asf_stream_type's 1, 2, anything else.
const char *stream_type_name(int type);
// The FourCC of a video stream as text ("MP43"); "" for other streams and
// for a tag that is not four printable characters.
std::string fourcc_text(int type, uint32_t tag);
// The tag as the corpus files write it: 0x%04x for audio, 0x%08x otherwise.
std::string codec_tag_text(int type, uint32_t tag);

}  // namespace cli

#endif
