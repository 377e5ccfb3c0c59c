package android.media;

/** Compile-only stand-in: the members the manual's examples use. */
public class MediaCodec {
    public static final int BUFFER_FLAG_KEY_FRAME = 1;
    public static MediaCodec createDecoderByType(String type) throws java.io.IOException { return new MediaCodec(); }
    public void configure(MediaFormat format, android.view.Surface surface, MediaCrypto crypto, int flags) {}
    public int dequeueInputBuffer(long timeoutUs) { return -1; }
    public java.nio.ByteBuffer getInputBuffer(int index) { return null; }
    public void queueInputBuffer(int index, int offset, int size, long presentationTimeUs, int flags) {}
}
