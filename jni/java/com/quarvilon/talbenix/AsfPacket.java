package com.quarvilon.talbenix;

/** One media object: a whole frame or audio block of one stream ({@link AsfFile#next()}). */
public class AsfPacket {
    private final int stream;
    private final long ptsMs;
    private final boolean key;
    private final byte[] data;

    AsfPacket(int stream, long ptsMs, boolean key, byte[] data) {
        this.stream = stream;
        this.ptsMs = ptsMs;
        this.key = key;
        this.data = data;
    }

    /** The stream number. */
    public int getStream() { return stream; }
    /** Presentation time in milliseconds, the preroll taken off; -1 when none. */
    public long getPtsMs() { return ptsMs; }
    /** Whether the object is a key frame (for audio as the muxer flagged it). */
    public boolean isKey() { return key; }
    /** The object's bytes (this array is the caller's). */
    public byte[] getData() { return data; }
}
