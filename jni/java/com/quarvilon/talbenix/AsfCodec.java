package com.quarvilon.talbenix;

/** One entry of the Codec List: what the encoder says it used. */
public final class AsfCodec {
    private final int streamType;
    private final String name;
    private final String description;
    private final byte[] info;

    AsfCodec(int streamType, String name, String description, byte[] info) {
        this.streamType = streamType;
        this.name = name;
        this.description = description;
        this.info = info;
    }

    public boolean isAudio() { return streamType == 1; }
    public boolean isVideo() { return streamType == 2; }
    /** "Windows Media Audio 9.2" */
    public String getName() { return name; }
    /** "64 kbps, 48 kHz, stereo"; "" when none. */
    public String getDescription() { return description; }
    /** A copy of the Codec Information bytes (the WAVE tag or the FourCC); empty when none. */
    public byte[] getInfo() { return info.clone(); }

    @Override
    public String toString() {
        return (isAudio() ? "audio " : isVideo() ? "video " : "other ") + name;
    }
}
