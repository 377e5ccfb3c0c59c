package com.quarvilon.talbenix;

/** One marker of the file's Marker Object: a named position (a chapter). */
public final class AsfChapter {
    private final long timeMs;
    private final String name;

    AsfChapter(long timeMs, String name) {
        this.timeMs = timeMs;
        this.name = name;
    }

    /** Its time in milliseconds, the preroll taken off (the time line of the samples). */
    public long getTimeMs() { return timeMs; }
    /** Its name; "" when it has none. */
    public String getName() { return name; }

    @Override
    public String toString() {
        return timeMs + " ms " + name;
    }
}
