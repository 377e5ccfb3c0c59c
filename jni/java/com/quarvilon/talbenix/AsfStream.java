package com.quarvilon.talbenix;

import java.util.List;
import java.util.Map;

/**
 * One stream of the file, as its Stream Properties Object declares it
 * ({@link AsfFile#getStreams()}).
 */
public class AsfStream {
    private final int number;
    private final int type;
    private final int codecId;
    private final long codecTag;
    private final int channels;
    private final int sampleRate;
    private final int bitsPerSample;
    private final int width;
    private final int height;
    private final int bitRate;
    private String codecName;  // found on first use
    private final AsfFile owner;
    private final byte[] extraData;
    private final int subFormatTag;
    private final int validBits;
    private final int channelMask;
    private final int blockAlign;
    private final int averageBytesPerSecond;
    private final long frameDuration;
    private final int maxObjectSize;
    private final String language;
    private String mime;  // found on first use

    private static final byte[] NONE = new byte[0];

    // v[at...]: the open's values of the stream (jni/asf_file_jni.cpp describe()).
    AsfStream(AsfFile owner, long[] v, int at, byte[] extraData, String language) {
        this.owner = owner;
        this.extraData = extraData != null ? extraData : NONE;
        this.language = language == null || language.isEmpty() ? null : language;
        number = (int) v[at];
        type = (int) v[at + 1];
        codecId = (int) v[at + 2];
        codecTag = v[at + 3];
        channels = (int) v[at + 4];
        sampleRate = (int) v[at + 5];
        bitsPerSample = (int) v[at + 6];
        width = (int) v[at + 7];
        height = (int) v[at + 8];
        bitRate = (int) v[at + 9];
        subFormatTag = (int) v[at + 10];
        validBits = (int) v[at + 11];
        channelMask = (int) v[at + 12];
        blockAlign = (int) v[at + 13];
        averageBytesPerSecond = (int) v[at + 14];
        frameDuration = v[at + 15];
        maxObjectSize = (int) v[at + 16];
    }

    /** The stream number, 1 to 127, as the packets name it. */
    public int getNumber() { return number; }
    public boolean isAudio() { return type == 1; }
    public boolean isVideo() { return type == 2; }
    /** The library's codec id from its tag tables, 0 for an unknown tag. */
    public int getCodecId() { return codecId; }
    /** The WAVE format tag of an audio stream, the FourCC of a video stream (first character in the low byte). */
    public long getCodecTag() { return codecTag; }
    /**
     * The library's readable codec name: of an audio stream's format tag
     * ("WMA v2", "MP3", ...; of the sub-format of an extensible one), of
     * a video stream's FourCC ("WMV3"); "" for a tag it does not know.
     */
    public String getCodecName() {
        String n = codecName;  // a String: a thread that finds none makes its own
        if (n == null) codecName = n = codecName(type, codecTag, subFormatTag);
        return n;
    }

    private static native String codecName(int type, long tag, int subFormatTag);
    public int getChannels() { return channels; }
    public int getSampleRate() { return sampleRate; }
    /** Bits per sample; for video the bitmap's bit count. */
    public int getBitsPerSample() { return bitsPerSample; }
    public int getWidth() { return width; }
    public int getHeight() { return height; }
    /**
     * Average bits per second: the Extended Stream Properties' data
     * bit rate, else the file's Stream Bitrate Properties (which some
     * encoders fill with the peak rate), else the audio format's own;
     * 0 when none gives one.
     */
    public int getBitRate() { return bitRate; }

    /**
     * A copy of the codec's private data, as a decoder is set up with
     * it: the bytes behind the WAVEFORMATEX (behind the 22 bytes of
     * WAVE_FORMAT_EXTENSIBLE for an extensible one) or behind the
     * BITMAPINFOHEADER; empty when the format has none. The WMA
     * decoders need the 4 to 18 bytes of theirs, WMV and VC-1 theirs.
     */
    public byte[] getExtraData() { return extraData.length == 0 ? NONE : extraData.clone(); }
    /** The audio format's block alignment in bytes (the WMA decoders need it); 0 for video. */
    public int getBlockAlign() { return blockAlign; }
    /**
     * The audio format's own average bytes per second (times 8, the bit
     * rate the WMA decoders take); 0 for video.
     */
    public int getAverageBytesPerSecond() { return averageBytesPerSecond; }
    /** Frames per second from the file's Average Time Per Frame; 0 when it states none. */
    public double getFrameRate() { return frameDuration > 0 ? 1e7 / frameDuration : 0; }
    /** The Average Time Per Frame in 100-ns units; 0 when the file states none. */
    public long getFrameDuration() { return frameDuration; }
    /** WAVE_FORMAT_EXTENSIBLE: the format tag its SubFormat stands for (1 PCM, 3 float, ...); else 0. */
    public int getSubFormatTag() { return subFormatTag; }
    /** WAVE_FORMAT_EXTENSIBLE: valid bits per sample; else 0. */
    public int getValidBits() { return validBits; }
    /** WAVE_FORMAT_EXTENSIBLE: the speaker positions (the WAVE channel mask); else 0. */
    public int getChannelMask() { return channelMask; }
    /** The Maximum Object Size the file states, in bytes; 0 when it states none. */
    public int getMaxObjectSize() { return maxObjectSize; }
    /** The stream's language as the file's Language List stores it ("en-us"); null when none. */
    public String getLanguage() { return language; }

    /**
     * The stream's MIME type, one for each decoder, never null: Android's
     * own where it names one ("audio/mpeg", "audio/flac", "video/avc",
     * "video/mp4v-es", "audio/raw" for PCM and float with "pcm-encoding" in
     * {@link #getFormat()}, ...), else the type vendor media stacks use
     * ("audio/x-ms-wma" for WMA v2, "audio/x-ms-wma-pro",
     * "video/x-ms-wmv" for WMV3, "video/x-msmpeg4v3", ...), else
     * "audio/x-asf-0xTTTT" of the format tag or "video/x-asf-cccc" of the
     * FourCC; docs/java-android.md has the whole table.
     */
    public String getMimeType() {
        String m = mime;  // a String: a thread that finds none makes its own
        if (m == null) mime = m = StreamFormats.mime(this);
        return m;
    }

    /**
     * The stream's format under android.media.MediaFormat's key names,
     * for a loop that fills a MediaFormat (Integer values to
     * setInteger, Long to setLong, Float to setFloat, String to
     * setString, ByteBuffer to setByteBuffer): "mime"
     * ({@link #getMimeType()}), "asf-codec-tag" (Integer:
     * {@link #getCodecTag()}), "asf-fourcc" (video: the FourCC's four
     * characters), "sample-rate", "channel-count", "block-align" (audio,
     * when the format states one),
     * "pcm-encoding" (PCM), "channel-mask" (extensible), "width",
     * "height", "frame-rate" (Float, when the file states one),
     * "csd-0" (a ByteBuffer of {@link #getExtraData()}, when there is
     * any), "durationUs" (the file's, when known), "max-input-size"
     * (the Maximum Object Size the file states, else a bound: an
     * uncompressed frame for video, a second for audio), "bitrate" (for
     * audio the format's own byte rate times 8, which the WMA decoders
     * take; else {@link #getBitRate()}), "language" (ISO 639: "en" of
     * "en-us"). A new map each call.
     *
     * @throws IllegalStateException when the file is closed and its
     *     duration had to be measured but was not yet
     */
    public Map<String, Object> getFormat() {
        return StreamFormats.format(this, owner.durationForFormat(), owner.packetSize);
    }

    /**
     * This stream's own attributes (the Metadata and Metadata Library
     * values that name its number), name to values in file order, of
     * every language.
     *
     * @throws IllegalStateException when the file is closed before
     *     the tags were first asked for
     * @throws AsfReadException when the tags cannot be read, as for
     *     {@link AsfFile#getTags()}
     */
    public Map<String, List<String>> getTags() { return owner.streamTags(number); }

    @Override
    public String toString() {
        return "stream " + number + " " + (isAudio() ? "audio" : isVideo() ? "video" : "other") + " "
                + getCodecName();
    }
}
