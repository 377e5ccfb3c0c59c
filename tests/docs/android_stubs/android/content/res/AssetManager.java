package android.content.res;

/** Compile-only stand-in: the members the manual's examples use. */
public class AssetManager {
    public AssetFileDescriptor openFd(String name) throws java.io.IOException { return null; }
}
