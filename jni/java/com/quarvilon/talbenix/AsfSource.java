package com.quarvilon.talbenix;

import java.io.IOException;

/**
 * Where the bytes of a file come from when the app reads them itself (a
 * download, a decrypting reader, an Android {@code MediaDataSource}).
 *
 * <p>The library calls {@link #readAt} on the thread of the {@link AsfFile}
 * method that needs the bytes (the constructor, {@code next},
 * {@code readSample}, {@code seekTo}, ...), one call at a time, with
 * transfers of up to 128 KiB. Once {@link AsfFile#close()} was called, no
 * further read starts beyond one already under way. A {@code readAt} may block as long as the bytes take to
 * arrive: {@link AsfFile#close()} from another thread does not wait for it,
 * it returns at once, and the running method ends (with
 * {@link IllegalStateException}) when {@code readAt} returns. To cut such a
 * read short, the source ends it itself in {@link #cancel()}, which close()
 * calls: close the connection or stream the read is waiting on, so that the
 * blocked {@code readAt} throws or returns -1.
 */
public interface AsfSource {
    /**
     * Copies up to {@code size} bytes from {@code position} of the file
     * into {@code buffer} at {@code offset}.
     *
     * <p>A source that breaks this contract has failed, as one that throws:
     * more bytes than {@code size}, 0 for a {@code size} above 0, a count
     * below -1, or -1 before the length {@link #getSize()} gave.
     *
     * @return the bytes copied, at least 1 (fewer than asked is fine: the
     *     library asks again), or -1 at the end of the file
     * @throws IOException when the bytes cannot be had. The read fails: the
     *     AsfFile constructor and {@code seekTo} throw an
     *     {@link AsfException} ({@code READ_FAILED}) with this as its cause;
     *     {@code next} and {@code readSample} end the data, and
     *     {@link AsfFile#getDamage()}'s {@link AsfDamage#getReadFailure()}
     *     is that exception, with this as its cause
     */
    int readAt(long position, byte[] buffer, int offset, int size) throws IOException;

    /**
     * The file's length in bytes, or -1 when it is not known (a stream
     * still arriving, a pipe). For -1 the library reads the file once,
     * in order: every {@code readAt} continues where the last ended (the
     * header, which it reads twice, it keeps in memory), and
     * {@code seekTo} returns false ({@link AsfFile#isSeekable()}). What it
     * throws, or a length below -1, fails the open: {@code READ_FAILED}.
     */
    long getSize() throws IOException;

    /**
     * Called once by {@link AsfFile#close()}, on the thread that closes
     * (perhaps the main thread: it must not block), while a
     * {@link #readAt} may be running on another; the source ends that read
     * (closes its connection, aborts its request) so that it throws or
     * returns -1 soon. Nothing is read from the source afterwards. The
     * default does nothing: a running read then ends when it would have.
     */
    default void cancel() {}
}
