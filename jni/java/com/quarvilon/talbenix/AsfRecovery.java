package com.quarvilon.talbenix;

/**
 * What a recovery of an interrupted commit found and did: {@link
 * AsfTagEditor#recover(String)}, {@link AsfTagEditor#recover(int, String)}
 * and each entry of {@link AsfTagEditor#recoverAll}.
 */
public final class AsfRecovery {
    /** What was found and done. */
    public enum Outcome {
        /** Nothing was pending. */
        NONE,
        /** An interrupted commit was completed: the file holds its new tags. */
        APPLIED,
        /** A journal (or the file's mark) was left as it is: {@link #message} says why. */
        KEPT,
        /** A journal this file's commit left behind was removed: {@link #message} says why. */
        REMOVED,
    }

    /**
     * Opens the file an app's key names again, for {@link
     * AsfTagEditor#recoverAll}: on Android, {@code resolver.openFileDescriptor(
     * Uri.parse(key), "rw")}, its {@code getFd()} returned and the
     * ParcelFileDescriptor closed in {@link #close}.
     */
    public interface FileOpener {
        /** A read-write descriptor of the file, or -1 when it is gone (the journal is then kept). */
        int open(String key) throws java.io.IOException;

        /** Releases what {@link #open} returned. */
        void close(int fd) throws java.io.IOException;
    }

    /** What was found and done. */
    public final Outcome outcome;
    /** One line naming the file and the journal, and why. */
    public final String message;
    /** The journal looked at (null for a recovery by path). */
    public final String journal;
    /** The app's key for the file ({@link AsfTagEditor#journalFor}), null when none is recorded. */
    public final String key;

    AsfRecovery(Outcome outcome, String message, String journal, String key) {
        this.outcome = outcome;
        this.message = message;
        this.journal = journal;
        this.key = key;
    }

    @Override
    public String toString() {
        return outcome + ": " + message;
    }
}
