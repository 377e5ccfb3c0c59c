// The format readers with the one thing the exported ones cannot say: that
// the extra-data block could not be allocated. They then leave extradata
// null with size 0 and skip its bytes, so that the bytes consumed stay
// those of a successful read.
#ifndef ASFKIT_XMEDIA_FORMAT_READERS_H
#define ASFKIT_XMEDIA_FORMAT_READERS_H

#include <asfkit/xmedia.h>

namespace asfkit {

// False only when memory for the extra data was exhausted.
bool read_wav_header(xmedia_io_t *io, xmedia_codec_t *codec, int size);
bool read_bmi_header(xmedia_io_t *io, xmedia_codec_t *codec, int size);

}  // namespace asfkit

#endif
