package com.quarvilon.talbenix;

import java.io.IOException;

/**
 * Where the bytes of a file come from when the app reads them itself (a
 * download, a decrypting reader, an Android {@code MediaDataSource}): the
 * library calls {@link #readAt} on the thread of the {@link AsfFile}
 * method that needs the bytes, one call at a time, with transfers of up
 * to 128 KiB.
 */
public interface AsfSource {
    /**
     * Copies up to {@code size} bytes from {@code position} of the file
     * into {@code buffer} at {@code offset}.
     *
     * @return the bytes copied (fewer than asked is fine: the library asks
     *     again), or -1 at the end of the file
     * @throws IOException when the bytes cannot be had: the read fails,
     *     and the AsfFile constructor or {@code seekTo} throws an
     *     {@link AsfException} ({@code READ_FAILED}) with this as its cause
     */
    int readAt(long position, byte[] buffer, int offset, int size) throws IOException;

    /**
     * The file's length in bytes, or -1 when it is not known (a stream
     * still arriving, a pipe). For -1 the library reads the file once,
     * in order: every {@code readAt} continues where the last ended (the
     * header, which it reads twice, it keeps in memory), and
     * {@code seekTo} returns false ({@link AsfFile#isSeekable()}).
     */
    long getSize() throws IOException;
}
