package android.os;

/** Compile-only stand-in: the members the manual's examples use. */
public class ParcelFileDescriptor implements java.io.Closeable {
    public int getFd() { return -1; }
    @Override public void close() {}
}
