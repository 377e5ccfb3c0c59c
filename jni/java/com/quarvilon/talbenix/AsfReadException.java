package com.quarvilon.talbenix;

/**
 * A read that failed in a method that declares no {@link java.io.IOException}:
 * the tags, read when first asked for ({@link AsfFile#getTags()},
 * {@link AsfFile#getAllTags()}, {@link AsfFile#getTitle()} and the other
 * well-known getters, {@link AsfFile#getCover()}, {@link AsfStream#getTags()}),
 * when the file or the source no longer gives the header's bytes or memory ran
 * out. Its cause, {@link #getFailure()}, is the {@link AsfException}
 * ({@code READ_FAILED}) with the library's message, and for an
 * {@link AsfSource} what the source threw as that one's cause.
 */
public class AsfReadException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public AsfReadException(AsfException failure) {
        super(failure.getMessage(), failure);
    }

    /** The failure: an {@code AsfException} of kind {@code READ_FAILED}. */
    public AsfException getFailure() { return (AsfException) getCause(); }
}
