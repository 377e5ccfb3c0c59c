package com.quarvilon.talbenix;

import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * An ASF file (WMA, WMV, ASF) opened by the native library libasfkit.so:
 * its header facts, streams, tags and cover, and a reader of its media
 * objects for apps that feed their own decoder.
 *
 * <pre>{@code
 * try (AsfFile f = new AsfFile(path)) {
 *     long ms = f.getDurationMs();
 *     String title = f.getTitle();
 *     for (AsfFile.Packet p; (p = f.next()) != null; ) decoder.feed(p.getStream(), p.getData());
 * }
 * }</pre>
 *
 * Opening reads the whole header (and the Simple Index behind the data), so
 * do it off the main thread. The methods of one object may be called from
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

    /** One stream of the file, as its Stream Properties Object declares it. */
    public static final class Stream {
        private final int number;
        private final int type;
        private final int codecId;
        private final long codecTag;
        private final int channels;
        private final int sampleRate;
        private final int bitsPerSample;
        private final int width;
        private final int height;
        private final int bitRate;
        private final String codecName;

        Stream(long[] v, String codecName) {
            this.codecName = codecName;
            number = (int) v[0];
            type = (int) v[1];
            codecId = (int) v[2];
            codecTag = v[3];
            channels = (int) v[4];
            sampleRate = (int) v[5];
            bitsPerSample = (int) v[6];
            width = (int) v[7];
            height = (int) v[8];
            bitRate = (int) v[9];
        }

        /** The stream number, 1 to 127, as the packets name it. */
        public int getNumber() { return number; }
        public boolean isAudio() { return type == 1; }
        public boolean isVideo() { return type == 2; }
        /** The library's codec id from its tag tables, 0 for an unknown tag. */
        public int getCodecId() { return codecId; }
        /** The WAVE format tag of an audio stream, the FourCC of a video stream (first character in the low byte). */
        public long getCodecTag() { return codecTag; }
        /**
         * The library's readable codec name: of an audio stream's format tag
         * ("WMA v2", "MP3", ...; of the sub-format of an extensible one), of
         * a video stream's FourCC ("WMV3"); "" for a tag it does not know.
         */
        public String getCodecName() { return codecName; }
        public int getChannels() { return channels; }
        public int getSampleRate() { return sampleRate; }
        /** Bits per sample; for video the bitmap's bit count. */
        public int getBitsPerSample() { return bitsPerSample; }
        public int getWidth() { return width; }
        public int getHeight() { return height; }
        /**
         * Average bits per second: the file's Stream Bitrate Properties,
         * else the Extended Stream Properties' data bit rate, else the
         * audio format's own; 0 when none gives one.
         */
        public int getBitRate() { return bitRate; }

        @Override
        public String toString() {
            return "stream " + number + " " + (isAudio() ? "audio" : isVideo() ? "video" : "other") + " "
                    + getCodecName();
        }
    }

    /** One media object: a whole frame or audio block of one stream. */
    public static final class Packet {
        private final int stream;
        private final long ptsMs;
        private final boolean key;
        private final byte[] data;

        Packet(int stream, long ptsMs, boolean key, byte[] data) {
            this.stream = stream;
            this.ptsMs = ptsMs;
            this.key = key;
            this.data = data;
        }

        /** The stream number. */
        public int getStream() { return stream; }
        /** Presentation time in milliseconds, the preroll taken off; -1 when none. */
        public long getPtsMs() { return ptsMs; }
        /** Whether the object is a key frame (for audio as the muxer flagged it). */
        public boolean isKey() { return key; }
        /** The object's bytes (this array is the caller's). */
        public byte[] getData() { return data; }
    }

    private long handle;
    private final long durationMs;
    private final long prerollMs;
    private final long indexOffset;
    private final int packetSize;
    private final List<Stream> streams;
    private final Map<String, List<String>> tags;
    private final long[] facts = new long[3];

    /**
     * Opens the file at {@code path} for reading.
     *
     * @throws AsfException with the library's message when the file cannot
     *     be opened ({@link AsfException.Kind#CANNOT_OPEN}), is not an ASF
     *     file ({@code NOT_ASF}) or its header does not parse
     *     ({@code HEADER_DAMAGED})
     */
    public AsfFile(String path) throws IOException {
        this(openPath(checkNotNull(path)));
    }

    /**
     * Reads the ASF file open on the descriptor {@code fd} (as
     * {@code ParcelFileDescriptor.getFd()} gives it), from its first byte,
     * whatever the descriptor's offset. The descriptor stays the caller's:
     * it is neither moved nor closed, also not by {@link #close()}, and must
     * stay open until then.
     *
     * @throws AsfException when the descriptor is not an open regular file
     *     ({@code CANNOT_OPEN}), or holds no ASF file ({@code NOT_ASF}), or
     *     its header does not parse ({@code HEADER_DAMAGED})
     */
    public AsfFile(int fd) throws IOException {
        this(openDescriptor(fd));
    }

    private AsfFile(long handle) throws IOException {
        this.handle = handle;
        boolean done = false;
        try {
            long[] h = header(handle);
            durationMs = h[0];
            prerollMs = h[1];
            indexOffset = h[2];
            packetSize = (int) h[3];
            int count = (int) h[4];
            List<Stream> list = new ArrayList<>(count);
            // The library lists the stream declared last first: file order is the reverse.
            for (int i = count - 1; i >= 0; i--) {
                long[] facts = stream(handle, i);
                list.add(new Stream(facts, codecName(handle, (int) facts[0])));
            }
            streams = Collections.unmodifiableList(list);
            tags = readTags(handle);
            done = true;
        } finally {
            if (!done) {
                release(handle);
                this.handle = 0;
            }
        }
    }

    private static String checkNotNull(String path) {
        if (path == null) throw new NullPointerException("path");
        return path;
    }

    private static Map<String, List<String>> readTags(long handle) throws IOException {
        String[] pairs = tags(handle);
        if (pairs == null) throw new AsfException(AsfException.Kind.READ_FAILED, "the tags could not be read");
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
        if (handle == 0) throw new IllegalStateException("AsfFile is closed");
        return handle;
    }

    /** Releases the native side. Harmless when already closed. */
    @Override
    public synchronized void close() {
        if (handle != 0) {
            release(handle);
            handle = 0;
        }
    }

    /** Play duration in milliseconds, the preroll taken off. */
    public synchronized long getDurationMs() { open(); return durationMs; }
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
     * "Title" and "title" are two keys.
     */
    public synchronized Map<String, List<String>> getTags() { open(); return tags; }

    /** The first non-empty value found under the first of the names the file holds; null when none. */
    private String wellKnown(String... names) {
        open();
        for (String name : names) {
            List<String> values = tags.get(name);
            if (values == null) continue;
            for (String v : values) {
                if (!v.isEmpty()) return v;
            }
        }
        return null;
    }

    public synchronized String getTitle() { return wellKnown("Title", "title", "WM/Title"); }
    public synchronized String getArtist() { return wellKnown("Author", "author", "artist", "WM/Author"); }
    public synchronized String getAlbum() { return wellKnown("WM/AlbumTitle", "album"); }
    public synchronized String getAlbumArtist() { return wellKnown("WM/AlbumArtist", "album_artist"); }
    public synchronized String getGenre() { return wellKnown("WM/Genre", "genre"); }
    public synchronized String getYear() { return wellKnown("WM/Year", "date", "year"); }
    public synchronized String getDisc() { return wellKnown("WM/PartOfSet", "disc"); }
    public synchronized String getComposer() { return wellKnown("WM/Composer", "composer"); }
    public synchronized String getComment() { return wellKnown("Description", "description", "comment", "WM/Description"); }

    /** The track number: WM/TrackNumber or track, else WM/Track plus one (it counts from 0); null when none. */
    public synchronized String getTrack() {
        String track = wellKnown("WM/TrackNumber", "track");
        if (track != null) return track;
        List<String> zeroBased = tags.get("WM/Track");
        if (zeroBased == null) return null;
        try {
            return Long.toString(Long.parseLong(zeroBased.get(0)) + 1);
        } catch (NumberFormatException e) {
            return null;
        }
    }

    /** The front cover's image bytes, else the first picture's; null when the file has no picture. */
    public synchronized byte[] getCover() { return cover(open()); }

    /**
     * The next media object in delivery order, or null at the end of the
     * data. Damaged packets are passed over.
     */
    public synchronized Packet next() {
        byte[] data = next(open(), facts);
        if (data == null) return null;
        return new Packet((int) facts[0], facts[1], facts[2] != 0, data);
    }

    /**
     * Positions the reader at the last key object presented at or before
     * {@code ms} (milliseconds on the time line of {@link Packet#getPtsMs()})
     * of the first video stream, else the first audio stream; the next
     * {@link #next()} calls deliver from there (objects of other streams may
     * come before that key object).
     *
     * @return false when there is no key object at or before {@code ms} (the
     *     reader then starts again at the first packet) or nothing to seek in
     * @throws AsfException ({@code READ_FAILED}) when reading the file
     *     failed (the reader starts again at the first packet)
     */
    public synchronized boolean seekTo(long ms) throws IOException {
        int r = seekKey(open(), ms);
        if (r == 3) throw new AsfException(AsfException.Kind.READ_FAILED, "the file could not be read while seeking");
        return r == 0;
    }

    private static native long openPath(String path) throws IOException;
    private static native long openDescriptor(int fd) throws IOException;
    private static native void release(long handle);
    private static native long[] header(long handle);
    private static native long[] stream(long handle, int index);
    private static native String codecName(long handle, int number);
    private static native String[] tags(long handle);
    private static native byte[] cover(long handle);
    private static native byte[] next(long handle, long[] facts);
    private static native int seekKey(long handle, long ms);
}
