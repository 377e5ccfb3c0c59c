package android.content;

/** Compile-only stand-in: the members the manual's examples use. */
public class ContentResolver {
    public android.os.ParcelFileDescriptor openFileDescriptor(android.net.Uri uri, String mode)
            throws java.io.FileNotFoundException {
        throw new java.io.FileNotFoundException();
    }
}
