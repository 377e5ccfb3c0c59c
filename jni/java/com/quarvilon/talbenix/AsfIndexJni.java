package com.quarvilon.talbenix;

/**
 * Where the index objects of an ASF file begin, answered by the native
 * library libasfkit.so.
 */
public final class AsfIndexJni {
    static {
        System.loadLibrary("asfkit");
    }

    private AsfIndexJni() {}

    /**
     * Reads the header of the ASF file at {@code path} and returns the byte
     * offset just behind its Data Object, or a failure code: -1 the file
     * cannot be opened (or {@code path} is null), -2 the native context could
     * not be created, -3 the header does not parse. Reads no data packet;
     * safe to call from any thread.
     */
    public static native long asfIndexFromJNI(String path);
}
