package com.quarvilon.talbenix;

import java.nio.ByteBuffer;
import java.util.Arrays;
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

    /**
     * The MIME type of a WAVE format tag: Android's own where it names one,
     * the type vendor media stacks use where it does not, null for a tag
     * this table does not know. PCM and float are the caller's (audio/raw
     * only with an encoding Android has).
     */
    static String audioMime(int tag) {
        switch (tag) {
        // Android's names.
        case 0x0006: return "audio/g711-alaw";
        case 0x0007: return "audio/g711-mlaw";
        case 0x0031: return "audio/gsm";
        case 0x0050: return "audio/mpeg-L2";
        case 0x0055: return "audio/mpeg";
        case 0x0057: return "audio/3gpp";
        case 0x0058: return "audio/amr-wb";
        case 0x0092:
        case 0x2000: return "audio/ac3";
        case 0x00FF:
        case 0x1600:
        case 0x1610:
        case 0x706D:
        case 0xA106: return "audio/mp4a-latm";
        case 0x2001: return "audio/vnd.dts";
        case 0x566F: return "audio/vorbis";
        case 0x704F: return "audio/opus";
        case 0xF1AC: return "audio/flac";
        // Vendor types: one for each decoder.
        case 0x0160: return "audio/x-ms-wma-v1";
        case 0x0161: return "audio/x-ms-wma";
        case 0x0162: return "audio/x-ms-wma-pro";
        case 0x0163: return "audio/x-ms-wma-lossless";
        case 0x000A: return "audio/x-ms-wma-voice";
        case 0x5052: return "audio/x-ms-playready";
        case 0x0002: return "audio/x-adpcm-ms";
        case 0x0011: return "audio/x-adpcm-dvi-ima";
        case 0x0061: return "audio/x-adpcm-dk4";
        case 0x0062: return "audio/x-adpcm-dk3";
        case 0x0020: return "audio/x-adpcm-yamaha";
        case 0x5346: return "audio/x-adpcm-swf";
        case 0x0014: return "audio/x-g723-adpcm";
        case 0x0040: return "audio/x-g721";
        case 0x0042: return "audio/g723";
        case 0x0045:
        case 0x0064: return "audio/g726";
        case 0x028F: return "audio/g722";
        case 0x0022: return "audio/x-truespeech";
        case 0x0130: return "audio/x-acelp-net";
        case 0x0270: return "audio/x-atrac3";
        default: return null;
        }
    }

    // FourCC to MIME type: each row a type and the FourCCs (upper case) that
    // stand for it.
    private static final String[][] VIDEO_TYPES = {
        // Android's names.
        {"video/avc", "H264", "AVC1", "X264", "DAVC"},
        {"video/hevc", "HEVC", "HVC1", "H265"},
        {"video/mp4v-es", "MP4V", "XVID", "DIVX", "DX50", "FMP4", "M4S2", "MP4S", "DIV1", "BLZ0", "UMP4"},
        {"video/3gpp", "H263", "S263", "U263", "VIV1"},
        {"video/mpeg2", "MPG2", "MP2V"},
        {"video/x-vnd.on2.vp8", "VP80"},
        {"video/x-vnd.on2.vp9", "VP90"},
        {"video/av01", "AV01"},
        {"video/wvc1", "WVC1", "WMVA"},
        // Vendor types: one for each decoder.
        {"video/x-ms-wmv-v1", "WMV1"},
        {"video/x-ms-wmv-v2", "WMV2"},
        {"video/x-ms-wmv", "WMV3"},
        {"video/x-ms-wmvp", "WMVP"},
        {"video/x-ms-wvp2", "WVP2"},
        {"video/x-ms-mss1", "MSS1"},
        {"video/x-ms-mss2", "MSS2"},
        {"video/x-ms-playready", "PRDY"},
        {"video/x-msmpeg4v3", "DIV3", "MP43", "MPG3", "DIV4", "DIV5", "DIV6", "AP41", "COL0", "COL1"},
        {"video/x-msmpeg4v2", "MP42", "DIV2"},
        {"video/x-msmpeg4v1", "MPG4"},
        {"video/x-intel-h263", "I263"},
        {"video/x-sorenson-spark", "FLV1"},
        {"video/mpeg", "MPG1", "PIM1", "VCR2"},
        {"video/x-vnd.on2.vp6f", "VP6F"},
        {"video/x-vnd.on2.vp6", "VP60", "VP61", "VP62"},
        {"video/x-motion-jpeg", "MJPG"},
        {"video/h261", "H261"},
        {"video/x-theora", "THEO"},
        {"video/x-huffyuv", "HFYU"},
        {"video/x-ffv1", "FFV1"},
        {"video/x-utvideo", "ULY0", "ULY2", "ULRG", "ULRA"},
        {"video/x-msvideo1", "MSVC", "CRAM"},
        {"video/x-cinepak", "CVID"},
        {"video/x-zlib", "ZLIB"},
        {"video/x-snow", "SNOW"},
        {"video/x-raw-i420", "I420", "IYUV"},
        {"video/x-raw-yv12", "YV12"},
        {"video/x-raw-yuy2", "YUY2"},
        {"video/x-raw-uyvy", "UYVY"},
    };
    // The same as sorted keys (the FourCC upper-cased, first character in
    // the low byte) and their types: a FourCC is found without a string made.
    private static final int[] VIDEO_KEYS;
    private static final String[] VIDEO_KEY_TYPES;

    static {
        int n = 0;
        for (String[] row : VIDEO_TYPES) n += row.length - 1;
        long[] pairs = new long[n];  // key in the high half, row in the low
        int k = 0;
        for (int r = 0; r < VIDEO_TYPES.length; r++) {
            for (int i = 1; i < VIDEO_TYPES[r].length; i++) pairs[k++] = ((long) fourccOf(VIDEO_TYPES[r][i]) << 32) | r;
        }
        Arrays.sort(pairs);
        VIDEO_KEYS = new int[n];
        VIDEO_KEY_TYPES = new String[n];
        for (int i = 0; i < n; i++) {
            VIDEO_KEYS[i] = (int) (pairs[i] >> 32);
            VIDEO_KEY_TYPES[i] = VIDEO_TYPES[(int) pairs[i]][0];
        }
    }

    // The FourCC of four characters, first in the low byte (as the keys
    // above: the high byte may make it negative, the order is still one).
    private static int fourccOf(String text) {
        int v = 0;
        for (int i = 3; i >= 0; i--) v = (v << 8) | (text.charAt(i) & 0xFF);
        return v;
    }

    // The FourCC with ASCII letters upper-cased.
    private static int upper(long fourcc) {
        int v = (int) fourcc;
        int out = 0;
        for (int i = 0; i < 4; i++) {
            int c = (v >>> (8 * i)) & 0xFF;
            if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
            out |= c << (8 * i);
        }
        return out;
    }

    /**
     * The MIME type of a FourCC (first character in the low byte, compared
     * with ASCII case folded): Android's own where it names one, a vendor
     * type where it does not, null for a FourCC this table does not know.
     */
    static String videoMime(long fourcc) {
        if (fourcc == 0) return "video/x-raw-rgb";  // BI_RGB
        if (fourcc == 4) return "video/mp4v-es";
        int i = Arrays.binarySearch(VIDEO_KEYS, upper(fourcc));
        return i >= 0 ? VIDEO_KEY_TYPES[i] : null;
    }

    /** The four characters of a FourCC, first character in the low byte. */
    static String fourccText(long fourcc) {
        char[] c = new char[4];
        for (int i = 0; i < 4; i++) c[i] = (char) ((fourcc >> (8 * i)) & 0xFF);
        return new String(c);
    }

    /** The WAVE format tag a decoder goes by: an extensible format's sub-format. */
    private static int audioTag(AsfStream s) {
        int tag = (int) s.getCodecTag();
        return tag == 0xFFFE && s.getSubFormatTag() != 0 ? s.getSubFormatTag() : tag;
    }

    /**
     * A stream's MIME type, never null: the tables above; "audio/raw" for
     * PCM and float of an encoding Android has ("pcm-encoding"); for a codec
     * they do not know "audio/x-asf-0xTTTT" (the format tag, four hex
     * digits) or "video/x-asf-CCCC" (the FourCC in lower case; eight hex
     * digits after "0x" when it is not letters and digits); for a stream
     * that is neither audio nor video "application/octet-stream".
     */
    static String mime(AsfStream s) {
        if (s.isAudio()) {
            int tag = audioTag(s);
            if (tag == 0x0001 || tag == 0x0003) {
                return pcmEncoding(s) != 0 ? "audio/raw" : String.format(Locale.ROOT, "audio/x-asf-0x%04x", tag);
            }
            String m = audioMime(tag);
            return m != null ? m : String.format(Locale.ROOT, "audio/x-asf-0x%04x", tag & 0xFFFF);
        }
        if (s.isVideo()) {
            String m = videoMime(s.getCodecTag());
            if (m != null) return m;
            String text = fourccText(s.getCodecTag());
            return text.matches("[A-Za-z0-9]{4}") ? "video/x-asf-" + text.toLowerCase(Locale.ROOT)
                    : String.format(Locale.ROOT, "video/x-asf-0x%08x", s.getCodecTag() & 0xFFFFFFFFL);
        }
        return "application/octet-stream";
    }

    /** AudioFormat's encoding of a PCM stream; 0 for other streams or sizes. */
    static int pcmEncoding(AsfStream s) {
        if (!s.isAudio()) return 0;
        int tag = audioTag(s);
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
        FormatMap f = new FormatMap();
        f.add("mime", s.getMimeType());
        f.add("asf-codec-tag", (int) s.getCodecTag());
        if (s.isVideo()) f.add("asf-fourcc", fourccText(s.getCodecTag()));
        if (s.isAudio()) {
            f.add("sample-rate", s.getSampleRate());
            f.add("channel-count", s.getChannels());
            int encoding = pcmEncoding(s);
            if (encoding != 0) f.add("pcm-encoding", encoding);
            if (s.getChannelMask() != 0) f.add("channel-mask", s.getChannelMask());
            if (s.getBlockAlign() > 0) f.add("block-align", s.getBlockAlign());
        } else if (s.isVideo()) {
            f.add("width", s.getWidth());
            f.add("height", Math.abs(s.getHeight()));
            if (s.getFrameRate() > 0) f.add("frame-rate", (float) s.getFrameRate());
        }
        byte[] extra = s.getExtraData();
        if (extra.length > 0) f.add("csd-0", ByteBuffer.wrap(extra));
        if (durationMs > 0) f.add("durationUs", durationMs * 1000);
        f.add("max-input-size", maxInputSize(s, packetSize));
        // An audio decoder takes the format's own byte rate as its bit rate.
        long bitrate = s.isAudio() && s.getAverageBytesPerSecond() > 0 ? 8L * s.getAverageBytesPerSecond() : s.getBitRate();
        if (bitrate > 0) f.add("bitrate", (int) Math.min(bitrate, Integer.MAX_VALUE));
        String language = iso639(s.getLanguage());
        if (language != null) f.add("language", language);
        return f;
    }
}
