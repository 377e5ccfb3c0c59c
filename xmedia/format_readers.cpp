// Readers of the two format structures a Stream Properties Object carries:
// the WAVE format structure of an audio stream and the bitmap information
// header of a video stream. They trust the size they are given and consume
// as the structures lay out; the object walk catches a structure that runs
// past its object. A size whose arithmetic gives a negative extra-data
// length (bitmap below 40, WAVE 17 with extra data) gets no extra data.
#include "xmedia/format_readers.h"

#include <cstdint>

#include "xmedia/alloc.h"

namespace asfkit {

namespace {

constexpr int kWavFixedSize = 18;  // up to and including cbSize
constexpr int kBitmapHeaderSize = 40;

// Reads n > 0 bytes of extra data into a new block; false when it cannot be
// allocated (the bytes are skipped instead).
bool read_extradata(xmedia_io_t *io, xmedia_codec_t *codec, int n) {
    // Zeroed, so that a short read at the end of the file leaves no
    // uninitialised bytes in the caller's block.
    auto *block = static_cast<uint8_t *>(mem_calloc(static_cast<size_t>(n), 1));
    if (block == nullptr) {
        codec->extradata = nullptr;
        codec->extradata_size = 0;
        xmedia_io_read(io, nullptr, n);
        return false;
    }
    xmedia_io_read(io, block, n);
    codec->extradata = block;
    codec->extradata_size = n;
    return true;
}

}  // namespace

bool read_wav_header(xmedia_io_t *io, xmedia_codec_t *codec, int size) {
    int tag = xmedia_io_le16(io);
    codec->type = 1;
    codec->codec_tag = static_cast<uint32_t>(tag);
    codec->codec_id = xmedia_codec_id(xmedia_codec_wav_tags, codec->codec_tag);
    codec->channels = xmedia_io_le16(io);
    codec->sample_rate = xmedia_io_le32(io);
    codec->bit_rate = static_cast<int>(static_cast<uint32_t>(xmedia_io_le32(io)) << 3);
    codec->block_align = xmedia_io_le16(io);
    // The 14-byte form has no bits-per-sample field: 8 bits.
    codec->bits_per_sample = size == 14 ? 8 : xmedia_io_le16(io);
    if (codec->bits_per_sample == 8 && codec->codec_id == 4) codec->codec_id = 9;
    if (size <= 16) return true;

    int declared = xmedia_io_le16(io);
    int wanted = declared > 0 ? declared : 0;
    if (wanted > size - kWavFixedSize) wanted = size - kWavFixedSize;
    if (wanted < 0) wanted = 0;
    codec->extradata_size = 0;
    bool ok = wanted == 0 || read_extradata(io, codec, wanted);
    // Whatever the structure holds beyond its extra data is skipped, so that
    // exactly size bytes are consumed.
    if (size - wanted > kWavFixedSize) xmedia_io_read(io, nullptr, size - wanted - kWavFixedSize);
    return ok;
}

bool read_bmi_header(xmedia_io_t *io, xmedia_codec_t *codec, int size) {
    xmedia_io_le32(io);  // header size: always taken as 40
    codec->width = xmedia_io_le32(io);
    codec->height = xmedia_io_le32(io);
    xmedia_io_le16(io);  // planes
    codec->bits_per_sample = xmedia_io_le16(io);
    uint32_t compression = static_cast<uint32_t>(xmedia_io_le32(io));
    for (int i = 0; i < 5; ++i) xmedia_io_le32(io);  // image size, resolutions, colours
    codec->extradata = nullptr;
    codec->extradata_size = 0;
    bool ok = size <= kBitmapHeaderSize || read_extradata(io, codec, size - kBitmapHeaderSize);
    codec->type = 2;
    codec->codec_id = xmedia_codec_id(xmedia_codec_video_tags, compression);
    codec->codec_tag = compression;
    return ok;
}

}  // namespace asfkit

extern "C" {

int xmedia_read_wav_header(xmedia_io_t *io, xmedia_codec_t *codec, int size) {
    asfkit::read_wav_header(io, codec, size);
    return 1;
}

int xmedia_read_bmi_header(xmedia_io_t *io, xmedia_codec_t *codec, int size) {
    asfkit::read_bmi_header(io, codec, size);
    return 1;
}

}  // extern "C"
