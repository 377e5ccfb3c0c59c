package com.quarvilon.talbenix;

/**
 * What the reader of a file passed over or lost so far: the library's
 * damage counters (a damaged file still plays, with gaps), and whether the
 * data stopped before the end its header declares, with the read failure
 * that stopped it.
 */
public final class AsfDamage {
    /** Kinds of damage, as {@link #getFirstKind()} and {@link #getLastKind()} name them. */
    public static final int KIND_NONE = 0;
    public static final int KIND_PACKET = 1;
    public static final int KIND_PAYLOAD = 2;
    public static final int KIND_OBJECT = 3;
    public static final int KIND_TRUNCATED = 4;
    public static final int KIND_INDEX = 5;
    public static final int KIND_HEADER = 6;

    private final long[] v;
    private final AsfException readFailure;

    // values: AsfFile.damage's {counters..., whole, stopped early, position}.
    AsfDamage(long[] values, AsfException readFailure) {
        v = values.clone();
        this.readFailure = readFailure;
    }

    /** Data packets passed over (unreadable or rejected). */
    public long getPacketsSkipped() { return v[0]; }
    /** Payloads passed over. */
    public long getPayloadsSkipped() { return v[1]; }
    /** Media objects dropped before they were complete. */
    public long getObjectsDropped() { return v[2]; }
    /** The bytes those objects had received. */
    public long getObjectBytesDropped() { return v[3]; }
    /** Bytes the header declares that the file does not hold (a cut file). */
    public long getBytesMissing() { return v[4]; }
    /** Entries the index objects declare. */
    public long getIndexEntriesDeclared() { return v[5]; }
    /** How many of them the file holds. */
    public long getIndexEntriesRead() { return v[6]; }
    /** File Properties that disagree with the Data Object (bits: 1 packet count, 2 data size). */
    public int getHeaderProblems() { return (int) v[7]; }
    public int getFirstKind() { return (int) v[8]; }
    /** The file position of the first damage; -1 none. */
    public long getFirstPosition() { return v[9]; }
    public int getLastKind() { return (int) v[10]; }
    public long getLastPosition() { return v[11]; }

    /**
     * Whether the reader's last {@link AsfFile#next()} or
     * {@link AsfFile#readSample} ended the data before the end its header
     * declares, with packets still due: the file is cut short
     * ({@link #getBytesMissing()}), or reading it failed
     * ({@link #getReadFailure()}). False before the end and after a seek.
     */
    public boolean isStoppedEarly() { return v[13] != 0; }

    /** Where the reader stood when it ended the data (a file position); -1 before the end. */
    public long getStopPosition() { return v[13] != 0 || v[12] != 0 ? v[14] : -1; }

    /**
     * Why the data ended early when a read failed, rather than the file
     * being short: an {@link AsfException} ({@code READ_FAILED}) whose cause
     * is what the {@link AsfSource} threw (or how it misbehaved), or which
     * names the byte a file's read failed at. null when no read failed.
     * A player shows "network error" from it, where the loop of
     * {@code next()} ended as at the end of the file.
     */
    public AsfException getReadFailure() { return readFailure; }

    /** Whether anything at all was counted, or the data stopped early. */
    public boolean any() { return v[8] != KIND_NONE || v[7] != 0 || isStoppedEarly(); }

    @Override
    public String toString() {
        return "packets skipped " + v[0] + ", payloads skipped " + v[1] + ", objects dropped " + v[2] + " ("
                + v[3] + " bytes), bytes missing " + v[4] + ", index entries " + v[6] + " of " + v[5]
                + ", header problems " + v[7] + (isStoppedEarly() ? ", stopped early at byte " + v[14] : "")
                + (readFailure != null ? ", read failure: " + readFailure.getMessage() : "");
    }
}
