package android.media;

/** Compile-only stand-in: the members the manual's examples use. */
public final class MediaFormat {
    public void setInteger(String name, int value) {}
    public void setLong(String name, long value) {}
    public void setFloat(String name, float value) {}
    public void setString(String name, String value) {}
    public void setByteBuffer(String name, java.nio.ByteBuffer bytes) {}
}
