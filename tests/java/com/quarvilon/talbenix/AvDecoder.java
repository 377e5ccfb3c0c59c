package com.quarvilon.talbenix;

import java.nio.ByteBuffer;

/**
 * The suite's libavcodec decoder (tests/java/native/av_decoder_jni.c),
 * configured only from what AsfStream answers. Loaded when the suite
 * is told the helper was built (-Dasfkit.avdecode=1).
 */
final class AvDecoder implements AutoCloseable {
    private final long handle;

    static boolean available() {
        if (!"1".equals(System.getProperty("asfkit.avdecode"))) return false;
        System.loadLibrary("asfkit_avdecode");
        return true;
    }

    private AvDecoder(long handle) { this.handle = handle; }

    /**
     * A decoder for the stream, set up from its answers alone; null when no
     * libavcodec decoder knows its codec.
     */
    static AvDecoder forStream(AsfStream s) {
        long tag = s.getCodecTag();
        if (s.isAudio() && tag == 0xFFFE && s.getSubFormatTag() != 0) tag = s.getSubFormatTag();
        long h = open(s.isAudio(), tag, s.getSampleRate(), s.getChannels(), s.getBitsPerSample(), s.getBlockAlign(),
                s.isAudio() ? 8 * s.getAverageBytesPerSecond() : s.getBitRate(), s.getWidth(), s.getHeight(),
                s.getExtraData());
        if (h == 0) return null;
        if (h < 0) throw new IllegalStateException("avcodec_open2 failed (" + h + ") for " + s);
        return new AvDecoder(h);
    }

    void decode(ByteBuffer direct, int offset, int size, long ptsMs, boolean key) {
        decode(handle, direct, offset, size, ptsMs, key);
    }

    void flush() { decode(handle, null, 0, 0, 0, false); }
    long frames() { return frames(handle); }
    long errors() { return errors(handle); }
    String lastError() { return lastError(handle); }
    String name() { return name(handle); }

    @Override
    public void close() { close(handle); }

    private static native long open(boolean audio, long tag, int sampleRate, int channels, int bits, int blockAlign,
            int bitRate, int width, int height, byte[] extra);
    private static native void decode(long handle, ByteBuffer direct, int offset, int size, long pts, boolean key);
    private static native long frames(long handle);
    private static native long errors(long handle);
    private static native String lastError(long handle);
    private static native String name(long handle);
    private static native void close(long handle);
}
