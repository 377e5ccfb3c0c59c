package com.quarvilon.talbenix;

// An AsfSource as the native side calls it: what the app's readAt throws
// is kept for the Java caller (no exception may pass the native frames).
final class SourceReader {
    final AsfSource source;
    Throwable failure;
    private volatile boolean cancelled;

    SourceReader(AsfSource source) {
        if (source == null) throw new NullPointerException("source");
        this.source = source;
    }

    // Called by the native side only.
    int readAt(long position, byte[] buffer, int offset, int size) {
        if (failure != null || cancelled) return -2;
        try {
            int n = source.readAt(position, buffer, offset, size);
            return n > size ? -2 : n;
        } catch (Throwable t) {  // rethrown by the Java method whose read it was
            failure = t;
            return -2;
        }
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
