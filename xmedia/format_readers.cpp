// TODO(header parsing): WAVE and bitmap format readers.
#include <asfkit/xmedia.h>

extern "C" {
int xmedia_read_wav_header(xmedia_io_t *, xmedia_codec_t *, int) { return 1; }
int xmedia_read_bmi_header(xmedia_io_t *, xmedia_codec_t *, int) { return 1; }
}
