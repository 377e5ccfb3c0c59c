package android.media;

/** Compile-only stand-in: the members the manual's examples use. */
public abstract class MediaDataSource implements java.io.Closeable {
    public abstract int readAt(long position, byte[] buffer, int offset, int size) throws java.io.IOException;
    public abstract long getSize() throws java.io.IOException;
}
