package com.quarvilon.talbenix;

import java.nio.ByteBuffer;
import java.util.LinkedHashMap;
import java.util.Locale;
import java.util.Map;

/**
 * Android's names for what a stream holds: the MIME types of
 * android.media.MediaFormat for the codecs an ASF file carries, and the
 * format map {@link AsfStream#getFormat()} gives.
 */
final class StreamFormats {
    private StreamFormats() {}

    // android.media.AudioFormat's PCM encodings (MediaFormat's "pcm-encoding").
    private static final int ENCODING_PCM_16BIT = 2;
    private static final int ENCODING_PCM_8BIT = 3;
    private static final int ENCODING_PCM_FLOAT = 4;
    private static final int ENCODING_PCM_24BIT_PACKED = 21;
    private static final int ENCODING_PCM_32BIT = 22;

    /** The MIME type of a WAVE format tag; null where Android names none. */
    static String audioMime(int tag) {
        switch (tag) {
        case 0x0160: // WMA v1
        case 0x0161: // WMA v2
        case 0x0162: // WMA Pro
        case 0x0163: // WMA Lossless
            return "audio/x-ms-wma";
        case 0x0055: return "audio/mpeg";
        case 0x0050: return "audio/mpeg-L2";
        case 0x0001:
        case 0x0003: return "audio/raw";
        case 0x0006: return "audio/g711-alaw";
        case 0x0007: return "audio/g711-mlaw";
        case 0x00FF:
        case 0x1600:
        case 0x1610:
        case 0x706D:
        case 0xA106: return "audio/mp4a-latm";
        case 0x2000: return "audio/ac3";
        case 0x2001: return "audio/vnd.dts";
        case 0x0031: return "audio/gsm";
        default: return null;
        }
    }

    /** The MIME type of a FourCC (first character in the low byte); null where Android names none. */
    static String videoMime(long fourcc) {
        StringBuilder b = new StringBuilder(4);
        for (int i = 0; i < 4; i++) b.append((char) ((fourcc >> (8 * i)) & 0xFF));
        switch (b.toString().toUpperCase(Locale.ROOT)) {
        case "WMV1":
        case "WMV2":
        case "WMV3": return "video/x-ms-wmv";
        case "WVC1":
        case "WMVA": return "video/wvc1";
        case "H264":
        case "AVC1":
        case "X264":
        case "DAVC": return "video/avc";
        case "HEVC":
        case "HVC1":
        case "H265": return "video/hevc";
        case "MP4V":
        case "XVID":
        case "DIVX":
        case "DX50":
        case "FMP4":
        case "M4S2":
        case "MP4S": return "video/mp4v-es";
        case "H263":
        case "S263":
        case "U263": return "video/3gpp";
        case "MPG2":
        case "MP2V": return "video/mpeg2";
        default: return null;
        }
    }

    static String mime(AsfStream s) {
        if (s.isAudio()) {
            int tag = (int) s.getCodecTag();
            return audioMime(tag == 0xFFFE && s.getSubFormatTag() != 0 ? s.getSubFormatTag() : tag);
        }
        if (s.isVideo()) return videoMime(s.getCodecTag());
        return null;
    }

    /** AudioFormat's encoding of a PCM stream; 0 for other streams or sizes. */
    private static int pcmEncoding(AsfStream s) {
        int tag = (int) s.getCodecTag();
        if (tag == 0xFFFE) tag = s.getSubFormatTag();
        int bits = s.getBitsPerSample();
        if (tag == 0x0003) return bits == 32 ? ENCODING_PCM_FLOAT : 0;
        if (tag != 0x0001) return 0;
        switch (bits) {
        case 8: return ENCODING_PCM_8BIT;
        case 16: return ENCODING_PCM_16BIT;
        case 24: return ENCODING_PCM_24BIT_PACKED;
        case 32: return ENCODING_PCM_32BIT;
        default: return 0;
        }
    }

    /** ISO 639's code of a language tag as stored ("en-us" gives "en"); null for none. */
    static String iso639(String language) {
        if (language == null || language.isEmpty()) return null;
        int dash = language.indexOf('-');
        return (dash > 0 ? language.substring(0, dash) : language).toLowerCase(Locale.ROOT);
    }

    /**
     * The bytes a buffer must hold for any object of the stream: the
     * Maximum Object Size the file states. Without one (objects may span
     * packets) a bound no muxer we know exceeds: for video an uncompressed
     * 4:2:0 frame, for audio a second of it (its byte rate) or a block;
     * never less than a packet. readSample says when a sample needs more.
     */
    static int maxInputSize(AsfStream s, int packetSize) {
        if (s.getMaxObjectSize() > 0) return s.getMaxObjectSize();
        long size = Math.max(packetSize, s.getBlockAlign());
        if (s.isVideo()) size = Math.max(size, (long) s.getWidth() * Math.abs((long) s.getHeight()) * 3 / 2);
        if (s.isAudio()) size = Math.max(size, s.getAverageBytesPerSecond());
        return (int) Math.min(size, Integer.MAX_VALUE);
    }

    static Map<String, Object> format(AsfStream s, long durationMs, int packetSize) {
        Map<String, Object> f = new LinkedHashMap<>();
        String mime = s.getMimeType();
        if (mime != null) f.put("mime", mime);
        if (s.isAudio()) {
            f.put("sample-rate", s.getSampleRate());
            f.put("channel-count", s.getChannels());
            int encoding = pcmEncoding(s);
            if (encoding != 0) f.put("pcm-encoding", encoding);
            if (s.getChannelMask() != 0) f.put("channel-mask", s.getChannelMask());
        } else if (s.isVideo()) {
            f.put("width", s.getWidth());
            f.put("height", Math.abs(s.getHeight()));
            if (s.getFrameRate() > 0) f.put("frame-rate", (float) s.getFrameRate());
        }
        byte[] extra = s.getExtraData();
        if (extra.length > 0) f.put("csd-0", ByteBuffer.wrap(extra));
        if (durationMs > 0) f.put("durationUs", durationMs * 1000);
        f.put("max-input-size", maxInputSize(s, packetSize));
        // An audio decoder takes the format's own byte rate as its bit rate.
        long bitrate = s.isAudio() && s.getAverageBytesPerSecond() > 0 ? 8L * s.getAverageBytesPerSecond() : s.getBitRate();
        if (bitrate > 0) f.put("bitrate", (int) Math.min(bitrate, Integer.MAX_VALUE));
        String language = iso639(s.getLanguage());
        if (language != null) f.put("language", language);
        return f;
    }
}
