package com.quarvilon.talbenix;

import java.io.IOException;

// An AsfSource as the native side calls it: what the app's readAt throws
// is kept for the Java caller (no exception may pass the native frames).
final class SourceReader {
    final AsfSource source;
    Throwable failure;
    private volatile boolean cancelled;
    private long knownSize = -1;  // getSize(), once size() asked for it

    SourceReader(AsfSource source) {
        if (source == null) throw new NullPointerException("source");
        this.source = source;
    }

    // Called by the native side only. A source that breaks readAt's
    // contract (more bytes than asked, 0 bytes for a non-empty request,
    // a count below -1, the end before the size getSize() gave) failed as
    // one that throws does.
    int readAt(long position, byte[] buffer, int offset, int size) {
        if (failure != null || cancelled) return -2;
        try {
            int n = source.readAt(position, buffer, offset, size);
            if (n > size || n < -1 || (n == 0 && size > 0)) {
                failure = new IOException("the source's readAt(" + position + ", ..., " + size + ") returned " + n
                        + (n > size ? ", more than asked" : n == 0 ? ": neither bytes nor the end (-1)" : ""));
                return -2;
            }
            if (n == -1 && knownSize >= 0 && position < knownSize) {
                failure = new IOException("the source ended at byte " + position + " of the " + knownSize
                        + " its getSize() gave");
                return -2;
            }
            return n;
        } catch (Throwable t) {  // rethrown by the Java method whose read it was
            failure = t;
            return -2;
        }
    }

    // The source's length, as the constructor takes it: what getSize()
    // throws, or a size below -1, is a read failure of the source.
    long size() throws AsfException {
        long size;
        try {
            size = source.getSize();
        } catch (IOException | RuntimeException e) {
            throw new AsfException(AsfException.Kind.READ_FAILED, "the source's size could not be had (getSize threw "
                    + e + ")", e);
        }
        if (size < -1) {
            throw new AsfException(AsfException.Kind.READ_FAILED, "the source's getSize() returned " + size);
        }
        knownSize = size;
        return size;
    }

    // After the reader ended the data: what the source threw or did, as a
    // read failure, taken off the reader so that a seek may read again;
    // null when the source did not fail.
    AsfException takeFailure() {
        Throwable t = failure;
        if (t == null) return null;
        failure = null;
        if (t instanceof Error) throw (Error) t;
        return new AsfException(AsfException.Kind.READ_FAILED, "the source could not be read (it threw " + t + ")", t);
    }

    // AsfFile.close(): no read starts from now on; the source may end the one under way.
    void cancel() {
        cancelled = true;
        source.cancel();
    }

    // Throws what the Source threw, as the cause of a read failure.
    void rethrow(Exception whatFailed) throws AsfException {
        Throwable t = failure;
        if (t == null) return;
        failure = null;
        if (t instanceof Error) throw (Error) t;
        String message = whatFailed != null ? whatFailed.getMessage() : "the source could not be read";
        throw new AsfException(AsfException.Kind.READ_FAILED, message + " (the source threw " + t + ")", t);
    }
}
