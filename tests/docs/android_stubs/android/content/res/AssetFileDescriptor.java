package android.content.res;

/** Compile-only stand-in: the members the manual's examples use. */
public class AssetFileDescriptor implements java.io.Closeable {
    public static final long UNKNOWN_LENGTH = -1;
    public android.os.ParcelFileDescriptor getParcelFileDescriptor() { return null; }
    public long getStartOffset() { return 0; }
    public long getLength() { return UNKNOWN_LENGTH; }
    @Override public void close() {}
}
