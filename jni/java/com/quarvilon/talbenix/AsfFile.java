package com.quarvilon.talbenix;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ReadOnlyBufferException;
import java.util.AbstractList;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.NoSuchElementException;
import java.util.RandomAccess;

/**
 * An ASF file (WMA, WMV, ASF) opened by the native library libasfkit.so:
 * its header facts, streams, tags and cover, and a reader of its media
 * objects for apps that feed their own decoder.
 *
 * <pre>{@code
 * try (AsfFile f = new AsfFile(path)) {
 *     long ms = f.getDurationMs();
 *     String title = f.getTitle();
 *     for (AsfPacket p; (p = f.next()) != null; ) decoder.feed(p.getStream(), p.getData());
 * }
 * }</pre>
 *
 * Opening reads the header (the index behind the data is read at the first
 * seek), so do it off the main thread. A file opens by path, by descriptor,
 * by a part of a descriptor (an Android asset) or through an {@link AsfSource}
 * (an app's own reader: a download, a decrypting stream). The methods of one object may be called from
 * any thread, one call at a time (they are synchronized); objects are
 * independent of each other. Every method but {@link #close()} throws
 * {@link IllegalStateException} once the object is closed; {@code close()}
 * may be called any number of times. An object that is not closed keeps its
 * native memory and, when opened by path, its file descriptor.
 */
public final class AsfFile implements AutoCloseable {
    static {
        System.loadLibrary("asfkit");
    }

    // Codec ids of Stream.getCodecId(), as the library's tag tables give them
    // (include/asfkit/xmedia_codecs.h: the same names with XMEDIA_ in front).
    public static final int CODEC_NONE = 0;
    public static final int CODEC_MP3 = 1;
    public static final int CODEC_AC3 = 2;
    public static final int CODEC_PCM = 4;
    public static final int CODEC_PCM_U8 = 9;
    public static final int CODEC_ALAW = 10;
    public static final int CODEC_MULAW = 11;
    public static final int CODEC_ADPCM_IMA = 13;
    public static final int CODEC_ADPCM_DK3 = 14;
    public static final int CODEC_ADPCM_DK4 = 15;
    public static final int CODEC_ADPCM_MS = 18;
    public static final int CODEC_WMAV1 = 26;
    public static final int CODEC_WMAV2 = 27;
    public static final int CODEC_WMAPRO = 28;
    public static final int CODEC_PLAYREADY_AUDIO = 29;
    public static final int CODEC_VORBIS = 30;
    public static final int CODEC_WMAVOICE = 33;
    public static final int CODEC_MPEG_VIDEO = 34;
    public static final int CODEC_H263 = 35;
    public static final int CODEC_H263_OTHER = 36;
    public static final int CODEC_H263I = 37;
    public static final int CODEC_MPEG4 = 38;
    public static final int CODEC_MSMPEG4V3 = 39;
    public static final int CODEC_MSMPEG4V2 = 40;
    public static final int CODEC_MSMPEG4V1 = 41;
    public static final int CODEC_H264 = 42;
    public static final int CODEC_WMV1 = 43;
    public static final int CODEC_WMV2 = 44;
    public static final int CODEC_WMV3 = 45;
    public static final int CODEC_WMVA = 46;
    public static final int CODEC_VC1 = 47;
    public static final int CODEC_PLAYREADY_VIDEO = 48;
    public static final int CODEC_VP6F = 62;

    /**
     * A stream of {@link #getStreams()}: its methods are {@link AsfStream}'s
     * (the class in its own file), this name stays for code that names
     * {@code AsfFile.Stream}.
     */
    public static final class Stream extends AsfStream {
        Stream(AsfFile owner, long[] v, int at, byte[] extraData, String language) {
            super(owner, v, at, extraData, language);
        }
    }

    /**
     * A media object of {@link #next()}: its methods are {@link AsfPacket}'s,
     * this name stays for code that names {@code AsfFile.Packet}.
     */
    public static final class Packet extends AsfPacket {
        Packet(int stream, long ptsMs, boolean key, byte[] data) {
            super(stream, ptsMs, key, data);
        }
    }

    /**
     * The name {@link AsfSource} had when it was nested here; a class that
     * implements it is an {@code AsfSource}.
     *
     * @deprecated implement {@link AsfSource}
     */
    @Deprecated
    public interface Source extends AsfSource {}

    /** {@link #seekTo(long, int, int)}: the key object at or before the time (MediaExtractor's value). */
    public static final int SEEK_TO_PREVIOUS_SYNC = 0;
    /** {@link #seekTo(long, int, int)}: the key object at or after the time (MediaExtractor's value). */
    public static final int SEEK_TO_NEXT_SYNC = 1;

    // The handle, the closing flag and the count of running native calls
    // change under cancelLock (held for a few instructions, never across a
    // native call), so that close() on another thread never waits for a
    // running call: it raises the cancel flag and leaves the release to the
    // call, which releases as it leaves (leave()).
    private long handle;
    private final Object cancelLock = new Object();
    private volatile boolean closing;
    private int running;
    private final long prerollMs;
    private final long indexOffset;
    final int packetSize;  // also the format maps'
    private final List<Stream> streams;
    private Map<String, List<String>> tags;  // read on first use (getTags)
    private final SourceReader source;  // null unless opened through a Source
    private final boolean inOrder;      // read once, in order: an AsfSource of unknown length, a pipe
    // Sample facts {stream, pts ms, key, position, size}, written by each
    // read (made by the first: a scanner reads none).
    private long[] facts;
    private int sampleStream = -1;
    private long sampleTimeMs = -1;
    private boolean sampleKey;
    private long samplePosition = -1;
    // Found on first use (they may read the data).
    private long startTimeMs = Long.MIN_VALUE;
    private long firstSampleTimeMs = Long.MIN_VALUE;  // of the first sample handed out
    private long durationMs = Long.MIN_VALUE;
    private boolean durationMeasured;
    private List<AsfTag> allTags;
    private AsfException readFailure;  // what ended the data early, for getDamage()
    private long[] endCounters;  // made at the first end of the data

    /**
     * Opens the file at {@code path} for reading.
     *
     * @throws AsfException with the library's message when the file cannot
     *     be opened ({@link AsfException.Kind#CANNOT_OPEN}), is not an ASF
     *     file ({@code NOT_ASF}) or its header does not parse
     *     ({@code HEADER_DAMAGED})
     */
    public AsfFile(String path) throws IOException {
        this(openPath(checkNotNull(path)), null);
    }

    /**
     * Reads the ASF file open on the descriptor {@code fd} (as
     * {@code ParcelFileDescriptor.getFd()} gives it), from its first byte,
     * whatever the descriptor's offset. The descriptor stays the caller's:
     * it is neither moved nor closed, also not by {@link #close()}, and must
     * stay open until then. A pipe or a socket
     * ({@code ParcelFileDescriptor.createPipe()}) is read once, in order,
     * as an {@link AsfSource} of unknown length: {@link #isSeekable()} false.
     *
     * @throws AsfException when the descriptor cannot be read
     *     ({@code CANNOT_OPEN}: not open, open for writing only, a
     *     directory), or holds no ASF file ({@code NOT_ASF}), or its header
     *     does not parse ({@code HEADER_DAMAGED})
     */
    public AsfFile(int fd) throws IOException {
        this(openDescriptor(fd), null);
    }

    /**
     * Reads the ASF file stored in the {@code length} bytes of descriptor
     * {@code fd} from file offset {@code offset} on: an Android asset or raw
     * resource ({@code AssetFileDescriptor}: {@code getParcelFileDescriptor().getFd()},
     * {@code getStartOffset()}, {@code getLength()}), a file inside a larger
     * one. Positions count from {@code offset}; nothing before it or beyond
     * {@code offset + length} is read. A length of -1
     * ({@code AssetFileDescriptor.UNKNOWN_LENGTH}) runs to the end of the
     * file. The descriptor stays the caller's, as for {@link #AsfFile(int)}.
     *
     * @throws AsfException ({@code CANNOT_OPEN}) when the descriptor cannot
     *     be read (not open, open for writing only, a pipe) or the offset and
     *     length are invalid; {@code NOT_ASF} or {@code HEADER_DAMAGED} as for
     *     a path
     */
    public AsfFile(int fd, long offset, long length) throws IOException {
        this(openRange(fd, offset, length), null);
    }

    /**
     * Reads the ASF file that {@code source} gives; see {@link AsfSource}. The
     * source must stay usable until {@link #close()}.
     *
     * @throws AsfException ({@code READ_FAILED}, with the source's exception
     *     as its cause) when the source threw, broke the contract of
     *     {@link AsfSource#readAt readAt} or its {@link AsfSource#getSize()}
     *     failed; {@code NOT_ASF} or {@code HEADER_DAMAGED} as for a path
     */
    public AsfFile(AsfSource source) throws IOException {
        this(new SourceReader(source));
    }

    private AsfFile(SourceReader reader) throws IOException {
        this(openSource(reader), reader);
    }

    private static long[] openSource(SourceReader reader) throws IOException {
        long size = reader.size();
        try {
            // A transfer of the read-ahead's size at most.
            return openSource(reader, new byte[128 * 1024], size < 0 ? -1 : size);
        } catch (AsfException e) {
            reader.rethrow(e);
            throw e;
        }
    }

    // What the open gives (jni/asf_file_jni.cpp describe()): HEAD values,
    // then STREAM_VALUES per stream; texts() STREAM_TEXTS per stream.
    private static final int HEAD = 8;
    private static final int STREAM_VALUES = 17;
    private static final int STREAM_TEXTS = 2;

    // h: what the open gave (a scanner asks for no more: the tags, a
    // duration to be measured and the lists are read when first asked for).
    private AsfFile(long[] h, SourceReader reader) {
        this.handle = h[0];
        this.source = reader;
        boolean done = false;
        try {
            inOrder = h[1] != 0;
            prerollMs = h[2];
            indexOffset = h[3];
            packetSize = (int) h[4];
            int count = (int) h[5];
            if (h[6] > 0) durationMs = h[6];  // else measured on the first ask
            Object[] t = null;
            if (h[7] != 0) {
                t = new Object[count * STREAM_TEXTS];
                if (!texts(handle, t)) throw new OutOfMemoryError("out of memory for the streams' texts");
            }
            Stream[] list = new Stream[count];
            for (int i = 0; i < count; i++) {
                byte[] extra = t != null ? (byte[]) t[i * STREAM_TEXTS + 1] : null;
                String language = t != null ? (String) t[i * STREAM_TEXTS] : null;
                list[i] = new Stream(this, h, HEAD + i * STREAM_VALUES, extra, language);
            }
            streams = new StreamList(list);
            done = true;
        } finally {
            if (!done) {
                release(handle);
                handle = 0;
            }
        }
    }

    // getStreams(): the streams, unmodifiable, iterated without a wrapper.
    private static final class StreamList extends AbstractList<Stream> implements RandomAccess {
        private final Stream[] streams;

        StreamList(Stream[] streams) { this.streams = streams; }

        @Override
        public Stream get(int index) { return streams[index]; }

        @Override
        public int size() { return streams.length; }

        @Override
        public Iterator<Stream> iterator() {
            return new Iterator<Stream>() {
                private int next;

                @Override
                public boolean hasNext() { return next < streams.length; }

                @Override
                public Stream next() {
                    if (next >= streams.length) throw new NoSuchElementException();
                    return streams[next++];
                }
            };
        }
    }

    /**
     * Whether {@code seekTo} can seek: false for a file read once, in order
     * (an {@link AsfSource} of unknown length, a pipe given as a descriptor).
     */
    public synchronized boolean isSeekable() { open(); return !inOrder; }

    private static String checkNotNull(String path) {
        if (path == null) throw new NullPointerException("path");
        return path;
    }

    // The tags the first call that needs them reads (the open reads the
    // header's other objects only). A read that fails then (the file or the
    // source no longer gives the header's bytes, memory) throws
    // AsfReadException, and so does every later call that needs them.
    private void needTags(long h) {
        AsfException e = tagsUnread(h, "the tags could not be read");
        if (e != null) throw new AsfReadException(e);
    }

    // Null when the tags were read; else what failed (with what the source
    // threw as the cause, the first time).
    private AsfException tagsUnread(long h, String what) {
        if (tagCount(h) >= 0) return null;
        checkNotClosed();
        AsfException e = new AsfException(AsfException.Kind.READ_FAILED, what);
        if (source != null) {
            try {
                source.rethrow(e);
            } catch (AsfException withCause) {
                e = withCause;
            }
        }
        return e;
    }

    private static Map<String, List<String>> readTags(String[] pairs) {
        Map<String, List<String>> map = new LinkedHashMap<>();
        for (int i = 0; i + 1 < pairs.length; i += 2) {
            List<String> values = map.get(pairs[i]);
            if (values == null) {
                values = new ArrayList<>(1);
                map.put(pairs[i], values);
            }
            values.add(pairs[i + 1]);
        }
        for (Map.Entry<String, List<String>> e : map.entrySet()) e.setValue(Collections.unmodifiableList(e.getValue()));
        return Collections.unmodifiableMap(map);
    }

    private long open() {
        if (closing || handle == 0) throw new IllegalStateException("AsfFile is closed");
        return handle;
    }

    // The handle for a method's native calls; the method calls leave() in a
    // finally. Until then a close() does not release the handle.
    private long enter() {
        synchronized (cancelLock) {
            if (closing || handle == 0) throw new IllegalStateException("AsfFile is closed");
            running++;
            return handle;
        }
    }

    // Releases the handle when a close() came while the method ran.
    private void leave() {
        long h = 0;
        synchronized (cancelLock) {
            if (--running == 0 && closing) {
                h = handle;
                handle = 0;
            }
        }
        if (h != 0) release(h);
    }

    // After a native call that a close() on another thread may have cut short.
    private void checkNotClosed() {
        if (closing) throw new IllegalStateException("AsfFile was closed during the call");
    }

    /**
     * Releases the native side, or has it released: it never waits for a
     * read. Harmless when already closed. Called from another thread while
     * a method of this object runs ({@link #next()}, {@link #readSample},
     * {@code seekTo}, ...), it raises the running call's cancel flag and
     * returns at once; that call stops within the data packet it is reading
     * (for an {@link AsfSource}: when the source's running
     * {@link AsfSource#readAt readAt} returns), throws
     * {@link IllegalStateException} and releases the native side as it
     * leaves. An object opened through a source calls its
     * {@link AsfSource#cancel()} here, so that the source can cut a read
     * short.
     */
    @Override
    public void close() {
        long h = 0;
        synchronized (cancelLock) {
            if (closing || handle == 0) return;
            closing = true;
            if (running > 0) {
                cancel(handle);
            } else {
                h = handle;
                handle = 0;
            }
        }
        if (h != 0) release(h);
        if (source != null) source.cancel();
    }

    /**
     * Play duration in milliseconds, the preroll taken off: the header's;
     * where it states none that can be used (a live recording, a play
     * duration within the preroll), measured from the last data packets'
     * objects on the first call ({@link #isDurationMeasured()}); -1 when
     * neither gives one.
     */
    public synchronized long getDurationMs() {
        long h = enter();
        try {
            if (durationMs == Long.MIN_VALUE) {
                long[] d = new long[2];
                playDuration(h, d);
                checkNotClosed();
                durationMs = d[0];
                durationMeasured = d[1] != 0;
            }
            return durationMs;
        } finally {
            leave();
        }
    }

    /** Whether {@link #getDurationMs()} was measured from the data because the header states none. */
    public synchronized boolean isDurationMeasured() {
        getDurationMs();
        return durationMeasured;
    }

    /** The duration as far as known for a format map: measured once, then kept past close(). */
    synchronized long durationForFormat() {
        return durationMs != Long.MIN_VALUE ? durationMs : getDurationMs();
    }

    /**
     * The presentation time of the first media object in milliseconds (on
     * the time line of {@link #getSampleTimeMs()}): 0 for most files, later
     * for one cut from a longer recording. Read from the first data packets
     * on the first call, with a reader of its own (the sample reader keeps
     * its place); -1 when no object was found in the first 8 MiB. A
     * {@link AsfSource} of unknown length is read once, in order: there it is
     * the first sample's time, read ahead and kept for the next read when
     * none was read yet.
     *
     * @throws IllegalStateException when the file is closed, also by
     *     another thread during the call
     */
    public synchronized long getStartTimeMs() {
        long h = enter();
        try {
            if (startTimeMs == Long.MIN_VALUE) {
                long t = startTime(h);
                checkNotClosed();
                if (t < 0 && inOrder) {
                    // The first object's time, 0 for one presented before the
                    // preroll ends (asf_start_time passes over those); -1 when
                    // the data holds none.
                    long first = firstSampleTimeMs != Long.MIN_VALUE ? firstSampleTimeMs : peekTime(h);
                    checkNotClosed();
                    t = first == Long.MIN_VALUE ? -1 : Math.max(first, 0);
                }
                startTimeMs = t;
            }
            return startTimeMs;
        } finally {
            leave();
        }
    }
    /** The preroll in milliseconds (presentation times start there). */
    public synchronized long getPrerollMs() { open(); return prerollMs; }
    /** Byte offset of the first byte behind the Data Object, where the index objects begin. */
    public synchronized long getIndexOffset() { open(); return indexOffset; }
    /** The data packet size in bytes. */
    public synchronized int getPacketSize() { open(); return packetSize; }
    /** The streams in the order the file declares them. */
    public synchronized List<Stream> getStreams() { open(); return streams; }

    /**
     * Every whole-file attribute of the header (Content Description,
     * Extended Content Description, Metadata, Metadata Library), name to
     * values in file order: text as it is, numbers in decimal, booleans as
     * "true"/"false", GUIDs as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; byte
     * arrays (the pictures among them) are left out. Names are as stored:
     * "Title" and "title" are two keys. Read on the first call.
     *
     * @throws AsfReadException when the tags cannot be read (the first
     *     call reads them: the file or the source failed, or memory ran out)
     */
    public synchronized Map<String, List<String>> getTags() {
        long h = enter();
        try {
            if (tags == null) {
                needTags(h);
                String[] pairs = tags(h);
                checkNotClosed();
                if (pairs == null) throw new OutOfMemoryError("out of memory for the tags of the file");
                tags = readTags(pairs);
            }
            return tags;
        } finally {
            leave();
        }
    }

    // The library's well-known meanings (asf_tags.h ASF_MEANING_*), each
    // found under every name writers store it as, as the asfkit tool finds it.
    static final int MEANING_TITLE = 0;
    static final int MEANING_ARTIST = 1;
    static final int MEANING_ALBUM = 2;
    static final int MEANING_ALBUM_ARTIST = 3;
    static final int MEANING_GENRE = 4;
    static final int MEANING_YEAR = 5;
    static final int MEANING_TRACK = 6;
    static final int MEANING_DISC = 7;
    static final int MEANING_COMPOSER = 8;
    static final int MEANING_LYRICS = 9;
    static final int MEANING_COMMENT = 10;
    static final int MEANING_COPYRIGHT = 11;

    /**
     * The value readers show for the meaning (asf_tag_find_meaning), as text; null when none.
     * AsfReadException when the tags cannot be read, as for {@link #getTags()}.
     */
    private String wellKnown(int meaning) {
        long h = enter();
        try {
            needTags(h);
            return wellKnown(h, meaning);
        } finally {
            leave();
        }
    }

    /** Title (Content Description), else title or WM/Title; null when none. */
    public synchronized String getTitle() { return wellKnown(MEANING_TITLE); }
    /** Author (Content Description), else author, artist or WM/Author. */
    public synchronized String getArtist() { return wellKnown(MEANING_ARTIST); }
    /** WM/AlbumTitle, else album. */
    public synchronized String getAlbum() { return wellKnown(MEANING_ALBUM); }
    /** WM/AlbumArtist, else album_artist. */
    public synchronized String getAlbumArtist() { return wellKnown(MEANING_ALBUM_ARTIST); }
    /** WM/Genre, else genre. */
    public synchronized String getGenre() { return wellKnown(MEANING_GENRE); }
    /** WM/Year, else date or year. */
    public synchronized String getYear() { return wellKnown(MEANING_YEAR); }
    /** WM/PartOfSet, else disc. */
    public synchronized String getDisc() { return wellKnown(MEANING_DISC); }
    /** WM/Composer, else composer. */
    public synchronized String getComposer() { return wellKnown(MEANING_COMPOSER); }
    /** WM/Lyrics, else lyrics. */
    public synchronized String getLyrics() { return wellKnown(MEANING_LYRICS); }
    /** Description (Content Description), else description, comment or WM/Description. */
    public synchronized String getComment() { return wellKnown(MEANING_COMMENT); }
    /** Copyright (Content Description), else copyright or WM/Copyright. */
    public synchronized String getCopyright() { return wellKnown(MEANING_COPYRIGHT); }
    /** The track number: WM/TrackNumber or track, else WM/Track plus one (it counts from 0); null when none. */
    public synchronized String getTrack() { return wellKnown(MEANING_TRACK); }

    /**
     * The front cover's image bytes, else the first picture's; null when the file has no picture.
     * Only the chosen image is read, when this is called.
     *
     * @throws OutOfMemoryError when the image is larger than a Java array can hold (2^31 - 1 bytes),
     *     as for any such array, or when it cannot be read into memory
     * @throws AsfReadException when the tags cannot be read, as for {@link #getTags()}
     */
    public synchronized byte[] getCover() {
        long h = enter();
        try {
            needTags(h);
            return cover(h);
        } finally {
            leave();
        }
    }

    /** Every picture of the tags (WM/Picture), in file order; the bytes on demand. */
    public synchronized List<AsfPicture> getPictures() throws IOException {
        long h = enter();
        try {
            AsfException unread = tagsUnread(h, "the pictures could not be read");
            if (unread != null) throw unread;
            int n = pictureCount(h);
            List<AsfPicture> list = new ArrayList<>(n);
            long[] f = new long[2];
            for (int i = 0; i < n; i++) {
                String[] texts = picture(h, i, f);
                list.add(new AsfPicture(this, i, (int) f[0], texts[0], texts[1], (int) f[1]));
            }
            return Collections.unmodifiableList(list);
        } finally {
            leave();
        }
    }

    synchronized byte[] pictureData(int index) {
        long h = enter();
        try {
            return pictureData(h, index);
        } finally {
            leave();
        }
    }

    /** The markers of the file's Marker Object (its chapters), in file order. */
    public synchronized List<AsfChapter> getChapters() throws IOException {
        long h = enter();
        try {
            int n = chapterCount(h);
            if (n < 0) throw new AsfException(AsfException.Kind.READ_FAILED, "the markers could not be read");
            List<AsfChapter> list = new ArrayList<>(n);
            long[] f = new long[5];
            for (int i = 0; i < n; i++) {
                String name = chapter(h, i, f);
                list.add(new AsfChapter(f[0], name));
            }
            return Collections.unmodifiableList(list);
        } finally {
            leave();
        }
    }

    /** The entries of the Codec List Object: what the encoder says it used. */
    public synchronized List<AsfCodec> getCodecList() throws IOException {
        long h = enter();
        try {
            int n = codecCount(h);
            if (n < 0) throw new AsfException(AsfException.Kind.READ_FAILED, "the codec list could not be read");
            List<AsfCodec> list = new ArrayList<>(n);
            long[] f = new long[2];
            for (int i = 0; i < n; i++) {
                String[] texts = codecEntry(h, i, f);
                list.add(new AsfCodec((int) f[0], texts[0], texts[1], codecInfo(h, i)));
            }
            return Collections.unmodifiableList(list);
        } finally {
            leave();
        }
    }

    /**
     * Every attribute of the header in file order, with its stream and
     * language: the whole file's (stream 0) and each stream's, byte arrays
     * and pictures included (their bytes on demand). Read on the first call
     * (of this or another method that needs the tags).
     *
     * @throws AsfReadException when the tags cannot be read, as for {@link #getTags()}
     */
    public synchronized List<AsfTag> getAllTags() {
        long h = enter();
        try {
            if (allTags == null) {
                needTags(h);
                int n = tagCount(h);
                List<AsfTag> list = new ArrayList<>(n);
                long[] f = new long[4];
                for (int i = 0; i < n; i++) {
                    String[] t = tag(h, i, f);
                    checkNotClosed();
                    if (t == null) {
                        // A value kept in the file (over 64 KiB) that could not be read again.
                        throw new AsfReadException(new AsfException(AsfException.Kind.READ_FAILED, "tag " + i
                                + " could not be read"));
                    }
                    String language = t[2].isEmpty() ? null : t[2];
                    String value = f[0] == AsfTag.TYPE_BYTES ? null : t[1];
                    list.add(new AsfTag(this, i, t[0], (int) f[0], value, (int) f[1], language, (int) f[3]));
                }
                allTags = Collections.unmodifiableList(list);
            }
            return allTags;
        } finally {
            leave();
        }
    }

    synchronized byte[] tagBytes(int index) {
        long h = enter();
        try {
            return tagBytes(h, index);
        } finally {
            leave();
        }
    }

    synchronized Map<String, List<String>> streamTags(int number) {
        if (allTags == null) getAllTags();
        Map<String, List<String>> map = new LinkedHashMap<>();
        for (AsfTag t : allTags) {
            if (t.getStream() != number || t.getValue() == null) continue;
            List<String> values = map.get(t.getName());
            if (values == null) {
                values = new ArrayList<>(1);
                map.put(t.getName(), values);
            }
            values.add(t.getValue());
        }
        for (Map.Entry<String, List<String>> e : map.entrySet()) e.setValue(Collections.unmodifiableList(e.getValue()));
        return Collections.unmodifiableMap(map);
    }

    /**
     * What the reader passed over or lost so far (a damaged file plays with
     * gaps), and whether the data it ended stopped early, with the read
     * failure that stopped it: after {@code next()} gave null (or
     * {@code readSample} -1), {@code getDamage().getReadFailure()} tells a
     * network error from the end of the file.
     */
    public synchronized AsfDamage getDamage() {
        return new AsfDamage(damageCounters(), readFailure);
    }

    // The reader ended the data: a read failure that ended it early is kept
    // for getDamage() (what the source threw or did; a file's read that
    // failed inside data the file holds).
    private void noteEnd(long h) {
        readFailure = source != null ? source.takeFailure() : null;
        if (readFailure != null) return;
        if (endCounters == null) endCounters = new long[15];
        long[] d = endCounters;  // nothing allocated per pass over the file
        damage(h, d);
        if (d[13] != 0 && d[4] == 0) {
            readFailure = new AsfException(AsfException.Kind.READ_FAILED, "reading the file failed at byte " + d[14]
                    + ", inside its data");
        }
    }

    private long[] damageCounters() {
        long h = enter();
        try {
            long[] d = new long[15];
            damage(h, d);
            return d;
        } finally {
            leave();
        }
    }

    /**
     * Whether the reader has delivered the whole data: the last
     * {@link #next()} or {@link #readSample} reported the end, the data
     * ended where the header says, and nothing was passed over or dropped.
     * False before the end is reached.
     */
    public synchronized boolean isComplete() {
        long[] d = damageCounters();
        return d[12] != 0 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[4] == 0;
    }

    /**
     * The next media object in delivery order, or null at the end of the
     * data. Damaged packets are passed over. Allocates the object and its
     * bytes: a player reads through {@link #readSample} instead. The data
     * also ends where a read fails (an {@link AsfSource} threw or broke its
     * contract, a file's read failed): {@link #getDamage()} then says so
     * ({@link AsfDamage#isStoppedEarly()}, {@link AsfDamage#getReadFailure()}).
     *
     * @throws IllegalStateException when the file is closed, also by
     *     another thread during the call
     */
    public synchronized Packet next() {
        byte[] data;
        long h = enter();
        try {
            if (facts == null) facts = new long[5];
            data = next(h, facts);
            checkNotClosed();
            if (data == null) noteEnd(h);
        } finally {
            leave();
        }
        if (data == null) {
            clearSample();
            return null;
        }
        keepSample();
        return new Packet((int) facts[0], facts[1], facts[2] != 0, data);
    }

    /**
     * Copies the next media object's bytes into {@code dst} from its
     * position, as MediaExtractor.readSampleData does: afterwards the
     * buffer's position is where the sample starts and its limit where it
     * ends. Its facts stay on this object until the next read
     * ({@link #getSampleStream()}, {@link #getSampleTimeMs()},
     * {@link #isSampleKey()}, {@link #getSamplePosition()}). A direct
     * buffer (or any writable one) of the stream format's "max-input-size"
     * holds every sample; nothing is allocated per sample.
     *
     * @return the sample's size in bytes; -1 at the end of the data, also
     *     where a read failed ({@link #getDamage()} says so, as for
     *     {@link #next()})
     * @throws IllegalArgumentException when the sample does not fit between
     *     the buffer's position and its capacity: the sample is kept, and the
     *     next call with a larger buffer gives it
     * @throws java.nio.ReadOnlyBufferException for a read-only buffer
     * @throws IllegalStateException when the file is closed, also by
     *     another thread during the call
     */
    public synchronized int readSample(ByteBuffer dst) {
        long h = enter();
        try {
            if (dst.isReadOnly()) throw new ReadOnlyBufferException();
            int position = dst.position();
            int room = dst.capacity() - position;
            if (facts == null) facts = new long[5];
            int size;
            if (dst.isDirect()) {
                size = readSample(h, dst, null, position, room, facts);
            } else if (dst.hasArray()) {
                size = readSample(h, null, dst.array(), dst.arrayOffset() + position, room, facts);
            } else {
                throw new IllegalArgumentException("the buffer is neither direct nor backed by an array");
            }
            checkNotClosed();
            if (size == -2) {
                throw new IllegalArgumentException("the next sample has " + facts[4] + " bytes; the buffer has room for "
                        + room);
            }
            if (size < 0) {
                clearSample();
                noteEnd(h);
                return -1;
            }
            keepSample();
            dst.limit(position + size);
            dst.position(position);
            return size;
        } finally {
            leave();
        }
    }

    private void keepSample() {
        if (firstSampleTimeMs == Long.MIN_VALUE) firstSampleTimeMs = facts[1];
        sampleStream = (int) facts[0];
        sampleTimeMs = facts[1];
        sampleKey = facts[2] != 0;
        samplePosition = facts[3];
    }

    private void clearSample() {
        sampleStream = -1;
        sampleTimeMs = -1;
        sampleKey = false;
        samplePosition = -1;
    }

    /** The stream number of the last sample read; -1 before the first and at the end. */
    public synchronized int getSampleStream() { open(); return sampleStream; }
    /** Its presentation time in milliseconds, the preroll taken off; -1 when none. */
    public synchronized long getSampleTimeMs() { open(); return sampleTimeMs; }
    /** Whether it is a key frame (for audio as the muxer flagged it). */
    public synchronized boolean isSampleKey() { open(); return sampleKey; }
    /** The file position of its first payload's data; -1 when none. */
    public synchronized long getSamplePosition() { open(); return samplePosition; }

    /**
     * {@link #seekTo(long, int, int)} backward on the first video stream,
     * else the first audio stream.
     */
    public synchronized boolean seekTo(long ms) throws IOException {
        return seekTo(ms, SEEK_TO_PREVIOUS_SYNC, 0);
    }

    /**
     * Positions the reader at a key object of one stream; the next reads
     * deliver from there (objects of other streams may come before it).
     * Times are milliseconds on the time line of {@link #getSampleTimeMs()};
     * a negative time is taken as 0.
     *
     * @param direction {@link #SEEK_TO_PREVIOUS_SYNC}: the last key object
     *     presented at or before {@code ms}, or the stream's first key object
     *     when there is none before (a time before the start, {@code
     *     seekTo(0)} on a file whose first object is at 6954 ms);
     *     {@link #SEEK_TO_NEXT_SYNC}: the first at or after {@code ms}
     * @param stream a stream number, or 0 for the first video stream, else
     *     the first audio stream
     * @return false when there is no key object on that side (the reader then
     *     stands at the end of the data), or nothing to seek in (a source
     *     that cannot seek); the reader is left as it was then
     * @throws IllegalArgumentException for a stream number the file has not
     *     or another direction
     * @throws AsfException ({@code READ_FAILED}) when reading the file
     *     failed (the reader starts again at the first packet)
     * @throws IllegalStateException when the file is closed, also by
     *     another thread during the call
     */
    public synchronized boolean seekTo(long ms, int direction, int stream) throws IOException {
        long h = enter();
        try {
            if (direction != SEEK_TO_PREVIOUS_SYNC && direction != SEEK_TO_NEXT_SYNC) {
                throw new IllegalArgumentException("direction " + direction);
            }
            if (stream != 0 && !hasStream(stream)) throw new IllegalArgumentException("no stream " + stream);
            long t = Math.max(ms, 0);
            long us = t > Long.MAX_VALUE / 1000 ? Long.MAX_VALUE : t * 1000;
            // Backward (1): asf_seek_key counts 0 as forward.
            int r = seekKey(h, us, stream, direction == SEEK_TO_PREVIOUS_SYNC ? 1 : 0);
            // Nothing before: the first key object of the stream, wherever the data starts.
            if (r == 1 && direction == SEEK_TO_PREVIOUS_SYNC) r = seekKey(h, 0, stream, 0);
            checkNotClosed();
            clearSample();
            if (r != 2) readFailure = null;  // the reader moved: what ended the data before is past
            if (r == 3) {
                AsfException e = new AsfException(AsfException.Kind.READ_FAILED, "the file could not be read while seeking");
                if (source != null) source.rethrow(e);
                throw e;
            }
            return r == 0;
        } finally {
            leave();
        }
    }

    private boolean hasStream(int number) {
        for (Stream s : streams) {
            if (s.getNumber() == number) return true;
        }
        return false;
    }

    private static native long[] openPath(String path) throws IOException;
    private static native long[] openDescriptor(int fd) throws IOException;
    private static native long[] openRange(int fd, long offset, long length) throws IOException;
    private static native long[] openSource(SourceReader reader, byte[] buffer, long size) throws IOException;
    private static native boolean texts(long handle, Object[] out);
    private static native void release(long handle);
    private static native String[] tags(long handle);
    private static native byte[] cover(long handle);
    private static native String wellKnown(long handle, int meaning);
    private static native void cancel(long handle);
    private static native byte[] next(long handle, long[] facts);
    private static native int readSample(long handle, ByteBuffer direct, byte[] array, int offset, int room,
            long[] facts);
    private static native int seekKey(long handle, long timeUs, int stream, int direction);
    private static native long startTime(long handle);
    private static native long peekTime(long handle);
    private static native void playDuration(long handle, long[] out);
    private static native void damage(long handle, long[] out);
    private static native int pictureCount(long handle);
    private static native String[] picture(long handle, int index, long[] facts);
    private static native byte[] pictureData(long handle, int index);
    private static native int chapterCount(long handle);
    private static native String chapter(long handle, int index, long[] facts);
    private static native int codecCount(long handle);
    private static native String[] codecEntry(long handle, int index, long[] facts);
    private static native byte[] codecInfo(long handle, int index);
    private static native int tagCount(long handle);
    private static native String[] tag(long handle, int index, long[] facts);
    private static native byte[] tagBytes(long handle, int index);
}
