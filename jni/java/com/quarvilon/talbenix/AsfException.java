package com.quarvilon.talbenix;

import java.io.IOException;

/**
 * A failure of the native library, with its kind so that an app can act on
 * it without parsing the message, and the library's own message (which
 * names the file and, for a system call that failed, the system's reason).
 *
 * <pre>{@code
 * try (AsfFile f = new AsfFile(path)) { ... }
 * catch (AsfException e) {
 *     if (e.getKind() == AsfException.Kind.NOT_ASF) skip(path); else report(e.getMessage());
 * }
 * }</pre>
 */
public class AsfException extends IOException {
    private static final long serialVersionUID = 1L;

    /** What went wrong. */
    public enum Kind {
        /** The bytes are not an ASF file: they do not start with a Header Object. */
        NOT_ASF,
        /** An ASF header that does not parse: damaged or cut short. */
        HEADER_DAMAGED,
        /** Reading the file failed after it was opened (an I/O error, a source that threw). */
        READ_FAILED,
        /** The file or descriptor could not be opened for what was asked (missing, no permission, a directory, not readable). */
        CANNOT_OPEN,
        /** Another writer is editing the file (its lock is held), or an interrupted edit is waiting to be recovered. */
        BEING_EDITED,
        /** A change was not written: the file is as it was before the attempt. */
        NOT_WRITTEN,
    }

    private final Kind kind;

    public AsfException(Kind kind, String message) {
        super(message);
        if (kind == null) throw new NullPointerException("kind");
        this.kind = kind;
    }

    public AsfException(Kind kind, String message, Throwable cause) {
        super(message, cause);
        if (kind == null) throw new NullPointerException("kind");
        this.kind = kind;
    }

    /** The native side's constructor: the kind by its ordinal (jni/asf_exception.h keeps the same order). */
    AsfException(int kind, String message) {
        this(kindOf(kind), message);
    }

    private static Kind kindOf(int ordinal) {
        Kind[] kinds = Kind.values();
        return ordinal >= 0 && ordinal < kinds.length ? kinds[ordinal] : Kind.READ_FAILED;
    }

    public Kind getKind() { return kind; }
}
