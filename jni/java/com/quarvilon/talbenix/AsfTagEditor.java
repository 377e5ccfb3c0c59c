package com.quarvilon.talbenix;

import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Edits the tags of an ASF file (WMA, WMV, ASF) and writes them in one
 * commit, by path or through a read-write descriptor (Android's Storage
 * Access Framework hands out descriptors, not paths).
 *
 * <pre>{@code
 * try (ParcelFileDescriptor pfd = resolver.openFileDescriptor(uri, "rw");
 *      AsfTagEditor ed = new AsfTagEditor(pfd.getFd(),
 *              AsfTagEditor.journalFor(getCacheDir(), pfd.getFd(), uri.toString()).getPath())) {
 *     ed.set("title", "A title");       // Title and every copy other writers keep
 *     ed.setInt("track", 7);            // WM/TrackNumber as a DWORD
 *     ed.setCover(jpegBytes);           // the front cover replaced, a back cover kept
 *     ed.commit();
 * }
 * }</pre>
 *
 * Nothing is written before {@link #commit()}. A commit the header's padding
 * absorbs rewrites the header in place; otherwise a file by path is written
 * anew beside it and renamed over it, and a descriptor's file is rewritten
 * in place with everything behind the header moved through the journal. A
 * kill or a power cut at any instant leaves the old file, the new one, or
 * a file marked as in the middle of an edit, which every reader refuses
 * (AsfFile too) and the next editor of it, {@link #recover} or the app's
 * start-up {@link #recoverAll} completes from the journal. The journal path
 * {@link #journalFor} names is the file's own (from its device and inode),
 * in a directory the app may write (its cache directory), and must not be
 * removed by the app.
 *
 * Text values go to the whole file: the names of the Content Description
 * (Title, Author, Copyright, Description, Rating) to it, any other name to
 * the Extended Content Description (WM/AlbumTitle, WM/Genre, ...), or to
 * the Metadata Library when that cannot hold it. The methods of one object
 * are synchronized; every method but {@link #close()} throws
 * {@link IllegalStateException} once it is closed. Do the commit off the
 * main thread: it may copy the whole file.
 */
public final class AsfTagEditor implements AutoCloseable {
    static {
        System.loadLibrary("asfkit");
    }

    /** Picture types of {@link #addPicture} and {@link #setCover}: as ID3v2's APIC frame numbers them. */
    public static final int PICTURE_OTHER = 0;
    public static final int PICTURE_FRONT_COVER = 3;
    public static final int PICTURE_BACK_COVER = 4;

    // The library's results (asf_tags.h).
    private static final int OK = 0;
    private static final int CANNOT_OPEN = 1;
    private static final int MALFORMED = 2;
    private static final int INVALID = 3;
    private static final int NO_MEMORY = 4;
    private static final int IO_FAILED = 5;
    private static final int BUSY = 6;
    private static final int NOT_SYNCED = 7;

    private long handle;
    private final String name;  // how messages call the file

    /**
     * Opens the file at {@code path} for editing; an interrupted commit's
     * journal beside it is applied first.
     *
     * @throws AsfException {@code CANNOT_OPEN} (no such file, no right to
     *     write it, not a regular file), {@code HEADER_DAMAGED} (not an ASF
     *     file or its header does not parse), {@code BEING_EDITED} (another
     *     editor holds it), {@code READ_FAILED}
     */
    public AsfTagEditor(String path) throws IOException {
        if (path == null) throw new NullPointerException("path");
        name = "'" + path + "'";
        int[] result = new int[1];
        handle = openPath(path, result);
        if (handle == 0) throw openFailure(result[0]);
    }

    /**
     * Edits the file open on {@code fd}, which must be open for reading and
     * writing ({@code ParcelFileDescriptor} mode "rw") and stays the
     * caller's: it is neither moved nor closed, and must stay open until
     * {@link #close()}. {@code journalPath} names the journal of this
     * file's commits; one an interrupted commit left there is applied first.
     *
     * @throws AsfException as {@link #AsfTagEditor(String)}; {@code
     *     CANNOT_OPEN} also for a descriptor open for reading only
     * @throws IllegalArgumentException for an empty {@code journalPath}
     *     ("no journal path")
     */
    public AsfTagEditor(int fd, String journalPath) throws IOException {
        checkJournalPath(journalPath);
        name = "descriptor " + fd;
        int[] result = new int[1];
        handle = openDescriptor(fd, journalPath, result);
        if (handle == 0) throw openFailure(result[0]);
    }

    /**
     * Completes what an interrupted commit left for the file at {@code path}
     * (the file's mark and its journal), or removes a journal this file's
     * commit left behind once the file provably holds its old or new bytes,
     * without opening it for editing. A journal that may still apply is never
     * removed.
     *
     * @return what was found and done, and why
     * @throws AsfException {@code BEING_EDITED} for a file that holds an
     *     interrupted commit this call cannot complete (no right to write it,
     *     a journal missing or not to be trusted: {@link AsfException#getMessage}
     *     says which) or while another editor's commit is under way, {@code
     *     CANNOT_OPEN}, {@code NOT_WRITTEN} when the completion failed (mark and
     *     journal kept for the next try)
     */
    public static AsfRecovery recover(String path) throws IOException {
        if (path == null) throw new NullPointerException("path");
        return report(path, -1, null, "'" + path + "'", null);
    }

    /** {@link #recover(String)} for a read-write descriptor and its journal path. */
    public static AsfRecovery recover(int fd, String journalPath) throws IOException {
        checkJournalPath(journalPath);
        return report(null, fd, journalPath, "descriptor " + fd, null);
    }

    /**
     * The journal path for the commits of the file open on {@code fd}, in
     * {@code dir} (the app's cache directory): {@code .asfkit-HASH.journal},
     * HASH from the file's device and inode, so that every file gets its own
     * and the same file always the same one. {@code key} is how the app opens
     * the file again (on Android its content URI): it is recorded beside the
     * journal ({@code .asfkit-HASH.key}), for {@link #recoverAll} at the
     * app's next start.
     *
     * <pre>{@code
     * File journal = AsfTagEditor.journalFor(getCacheDir(), pfd.getFd(), uri.toString());
     * try (AsfTagEditor ed = new AsfTagEditor(pfd.getFd(), journal.getPath())) { ... }
     * }</pre>
     *
     * @throws AsfException {@code CANNOT_OPEN} when the descriptor cannot be
     *     read; IOException when the key cannot be recorded
     */
    public static java.io.File journalFor(java.io.File dir, int fd, String key) throws IOException {
        if (dir == null) throw new NullPointerException("dir");
        if (key == null) throw new NullPointerException("key");
        String journal = journalName(dir.getPath(), fd);
        if (journal == null) throw new AsfException(AsfException.Kind.CANNOT_OPEN, "descriptor " + fd + " cannot be read");
        java.nio.file.Path keyFile = keyOf(journal);
        byte[] bytes = key.getBytes(java.nio.charset.StandardCharsets.UTF_8);
        if (!java.nio.file.Files.exists(keyFile)
                || !java.util.Arrays.equals(java.nio.file.Files.readAllBytes(keyFile), bytes)) {
            // Named after the key file, so that a kill leaves at most one,
            // which recoverAll removes.
            java.nio.file.Path temp = java.nio.file.Paths.get(keyFile + ".tmp");
            try {
                java.nio.file.Files.write(temp, bytes);
                java.nio.file.Files.move(temp, keyFile, java.nio.file.StandardCopyOption.REPLACE_EXISTING,
                        java.nio.file.StandardCopyOption.ATOMIC_MOVE);
            } finally {
                java.nio.file.Files.deleteIfExists(temp);
            }
        }
        return new java.io.File(journal);
    }

    /**
     * Every journal {@link #journalFor} named in {@code dir}, each completed
     * or dealt with through the descriptor {@code opener} gives for its key:
     * what an app runs at start-up, so that an edit the system killed is
     * completed before the file is read again. A journal whose file cannot
     * be opened, or that is not this file's (the key names another file now),
     * is kept and reported; none that may still apply is removed. A key
     * recorded for a journal that is gone is removed, and a key's write a
     * kill cut short.
     *
     * @return one entry per journal found, in name order
     */
    public static List<AsfRecovery> recoverAll(java.io.File dir, AsfRecovery.FileOpener opener) throws IOException {
        if (dir == null) throw new NullPointerException("dir");
        if (opener == null) throw new NullPointerException("opener");
        List<AsfRecovery> out = new ArrayList<>();
        String[] names = dir.list();
        if (names == null) return out;
        java.util.Arrays.sort(names);
        for (String n : names) {
            java.io.File f = new java.io.File(dir, n);
            if (n.startsWith(".asfkit-") && n.endsWith(".key.tmp")) {
                java.nio.file.Files.deleteIfExists(f.toPath());  // a key's write a kill cut short
                continue;
            }
            if (n.startsWith(".asfkit-") && n.endsWith(".key")
                    && !new java.io.File(dir, n.substring(0, n.length() - 4) + ".journal").exists()) {
                java.nio.file.Files.deleteIfExists(f.toPath());
                continue;
            }
            if (!n.startsWith(".asfkit-") || !n.endsWith(".journal")) continue;
            java.nio.file.Path keyFile = keyOf(f.getPath());
            if (!java.nio.file.Files.exists(keyFile)) {
                out.add(new AsfRecovery(AsfRecovery.Outcome.KEPT, "'" + f.getPath()
                        + "' is kept: no key of its file was recorded (journalFor), so its file is not known",
                        f.getPath(), null));
                continue;
            }
            String key = new String(java.nio.file.Files.readAllBytes(keyFile), java.nio.charset.StandardCharsets.UTF_8);
            int fd;
            try {
                fd = opener.open(key);
            } catch (IOException e) {
                fd = -1;
            }
            if (fd < 0) {
                out.add(new AsfRecovery(AsfRecovery.Outcome.KEPT, "'" + f.getPath() + "' is kept: its file (" + key
                        + ") cannot be opened for reading and writing", f.getPath(), key));
                continue;
            }
            AsfRecovery r;
            try {
                r = report(null, fd, f.getPath(), key, key);
            } catch (AsfException e) {
                r = new AsfRecovery(AsfRecovery.Outcome.KEPT, e.getMessage(), f.getPath(), key);
            } finally {
                opener.close(fd);
            }
            if (!f.exists()) java.nio.file.Files.deleteIfExists(keyFile);
            out.add(r);
        }
        return out;
    }

    private static java.nio.file.Path keyOf(String journal) {
        return java.nio.file.Paths.get(journal.substring(0, journal.length() - ".journal".length()) + ".key");
    }

    private static AsfRecovery.Outcome outcomeOf(int outcome) {
        switch (outcome) {
            case 1: return AsfRecovery.Outcome.APPLIED;
            case 2: return AsfRecovery.Outcome.KEPT;
            case 3: return AsfRecovery.Outcome.REMOVED;
            default: return AsfRecovery.Outcome.NONE;
        }
    }

    // A recovery's report, or its failure thrown with the library's line.
    private static AsfRecovery report(String path, int fd, String journal, String name, String key)
            throws AsfException {
        String[] line = new String[1];
        int code = recoverReport(path, fd, journal, line);
        String message = line[0] != null ? line[0] : "";
        if ((code & 0xFF) != OK) check(code & 0xFF, name, message);
        return new AsfRecovery(outcomeOf(code >> 8), message, journal, key);
    }

    // A descriptor edit cannot go without its journal: say so, rather than
    // fail on the journal's open as if the descriptor could not be read.
    private static void checkJournalPath(String journalPath) {
        if (journalPath == null) throw new NullPointerException("journalPath");
        if (journalPath.isEmpty()) {
            throw new IllegalArgumentException("no journal path: an edit through a descriptor needs one (a file of "
                    + "the app's own, such as one in its cache directory)");
        }
    }

    private long open() {
        if (handle == 0) throw new IllegalStateException("AsfTagEditor is closed");
        return handle;
    }

    private AsfException openFailure(int r) {
        switch (r) {
            case CANNOT_OPEN:
                return new AsfException(AsfException.Kind.CANNOT_OPEN,
                        "cannot open " + name + " for editing (it must be a regular file, readable and writable)");
            case MALFORMED:
                return new AsfException(AsfException.Kind.HEADER_DAMAGED,
                        name + " is not an ASF file, or its header does not parse");
            case BUSY:
                return new AsfException(AsfException.Kind.BEING_EDITED, name + " is being edited by another editor");
            case NO_MEMORY:
                throw new OutOfMemoryError("out of native memory for the tags of " + name);
            default:
                return new AsfException(AsfException.Kind.READ_FAILED, name + " could not be read");
        }
    }

    // Throws for a failure result of an edit or a commit.
    private static void check(int r, String name, String detail) throws AsfException {
        String why = detail != null && !detail.isEmpty() ? ": " + detail : "";
        switch (r) {
            case OK:
            case NOT_SYNCED:
                return;
            case INVALID:
                throw new IllegalArgumentException("a value the tags of " + name + " cannot hold" + why);
            case NO_MEMORY:
                throw new OutOfMemoryError("out of native memory for the tags of " + name);
            case BUSY:
                // The commit's own line says why, naming the file: it is not said twice.
                throw new AsfException(AsfException.Kind.BEING_EDITED,
                        (why.isEmpty() ? name + " is being edited by another program" : detail) + "; nothing was written");
            case CANNOT_OPEN:
                throw new AsfException(AsfException.Kind.CANNOT_OPEN, "cannot open " + name + " for writing" + why);
            case MALFORMED:
                throw new AsfException(AsfException.Kind.HEADER_DAMAGED, name + ": the header does not parse" + why);
            default:
                throw new AsfException(AsfException.Kind.NOT_WRITTEN, name + " was not written" + why);
        }
    }

    private void edited(int r) throws AsfException {
        check(r, name, null);
    }

    /**
     * Gives {@code name} the text {@code value}, as the asfkit tool's
     * {@code --set} does: every value of the name in the whole file,
     * whatever its language, is replaced by this one, placed where readers
     * that look only at the Extended Content Description find it; added
     * when the file has none. A well-known name (title, artist, album,
     * album artist, genre, year, track, disc, composer, lyrics, comment,
     * copyright, in any case, or a name one of them is stored under:
     * "Title", "WM/AlbumTitle", "date", ...) sets that meaning under its
     * main name and every copy the file holds (ffmpeg's lower-case
     * "title", "album", ...), so that every reader shows the new value; a
     * track number removes "WM/Track" (counted from 0). An empty value
     * removes the name as {@link #remove} does.
     *
     * @throws IllegalArgumentException for an empty name, a name or value
     *     no object can hold (over 65,535 bytes of UTF-16 for a name), or
     *     "cover" with a value (a picture: {@link #setCover})
     */
    public synchronized void set(String name, String value) throws AsfException {
        edited(put(open(), checkName(name), AsfTag.TYPE_UNICODE, checkValue(value), 0, null, true));
    }

    /**
     * {@link #set(String, String)} with a DWORD value (a track number the
     * way Windows Media writers store it), {@code value} read as unsigned
     * 32 bits.
     *
     * @throws IllegalArgumentException for a name whose value must be text
     *     (title, artist, comment, copyright: the Content Description's)
     */
    public synchronized void setInt(String name, int value) throws AsfException {
        edited(put(open(), checkName(name), AsfTag.TYPE_DWORD, null, Integer.toUnsignedLong(value), null, true));
    }

    /** {@link #setInt} with a QWORD value, read as unsigned 64 bits. */
    public synchronized void setLong(String name, long value) throws AsfException {
        edited(put(open(), checkName(name), AsfTag.TYPE_QWORD, null, value, null, true));
    }

    /** {@link #setInt} with a BOOL value. */
    public synchronized void setBoolean(String name, boolean value) throws AsfException {
        edited(put(open(), checkName(name), AsfTag.TYPE_BOOL, null, value ? 1 : 0, null, true));
    }

    /** {@link #setInt} with a byte array value (copied). */
    public synchronized void setBytes(String name, byte[] value) throws AsfException {
        if (value == null) throw new NullPointerException("value");
        edited(put(open(), checkName(name), AsfTag.TYPE_BYTES, null, 0, value, true));
    }

    /** Adds {@code value} as one more value of {@code name} (exactly that name; an empty value is stored). */
    public synchronized void add(String name, String value) throws AsfException {
        edited(put(open(), checkName(name), AsfTag.TYPE_UNICODE, checkValue(value), 0, null, false));
    }

    /**
     * Removes every whole-file value of {@code name}; a well-known name
     * (see {@link #set}) with every copy of its meaning, "cover" every
     * front cover ("WM/Picture" every picture). Returns how many went.
     */
    public synchronized int remove(String name) throws AsfException {
        int r = remove(open(), checkName(name));
        if (r < 0) edited(-1 - r);
        return r;
    }

    /**
     * Adds a WM/Picture: the image's bytes (JPEG, PNG, GIF, BMP or WebP,
     * told by its first bytes; anything else is stored as
     * application/octet-stream), its type ({@link #PICTURE_FRONT_COVER}
     * ...; 0 to 255) and a description ("" for none). Pictures of the same
     * type stay: {@link #setCover} replaces them.
     */
    public synchronized void addPicture(byte[] image, int type, String description) throws AsfException {
        picture(image, type, description, false);
    }

    /** {@link #setCover(byte[], int)} of the front cover. */
    public synchronized void setCover(byte[] image) throws AsfException {
        picture(image, PICTURE_FRONT_COVER, "", true);
    }

    /**
     * Replaces every picture of the type ({@link #PICTURE_FRONT_COVER} ...;
     * 0 to 255) by this image, without a description: the other pictures
     * (a back cover beside a front cover) stay.
     */
    public synchronized void setCover(byte[] image, int type) throws AsfException {
        picture(image, type, "", true);
    }

    private void picture(byte[] image, int type, String description, boolean replace) throws AsfException {
        if (image == null) throw new NullPointerException("image");
        if (type < 0 || type > 255) throw new IllegalArgumentException("picture type " + type);
        edited(addPicture(open(), image, type, mimeOf(image), description == null ? "" : description, replace));
    }

    /**
     * Writes the edits (nothing when there are none since the last commit).
     *
     * @return true when the file is written and synced; false when it is
     *     written but the system did not confirm that it reached the disk
     *     (a failed sync), or its new tags wait in the journal that the next
     *     open applies: not as it was, not yet certain either
     * @throws AsfException {@code NOT_WRITTEN} with the step, the path and
     *     the system's reason when nothing was written (a full disk, no
     *     right to write the directory): the file is as it was and the edits
     *     are kept for another commit; {@code BEING_EDITED} when another
     *     editor held the file or changed it since it was opened (open it
     *     again and redo the edits)
     */
    public synchronized boolean commit() throws AsfException {
        long h = open();
        int r = commit(h);
        if (r != OK && r != NOT_SYNCED) check(r, name, error(h));
        return r == OK;
    }

    /** The whole file's values as the edits so far leave them, as {@link AsfFile#getTags()} shows them. */
    public synchronized Map<String, List<String>> getTags() {
        String[] pairs = tags(open());
        if (pairs == null) throw new OutOfMemoryError("out of native memory");
        Map<String, List<String>> map = new LinkedHashMap<>();
        for (int i = 0; i + 1 < pairs.length; i += 2) map.computeIfAbsent(pairs[i], k -> new ArrayList<>()).add(pairs[i + 1]);
        for (Map.Entry<String, List<String>> e : map.entrySet()) e.setValue(Collections.unmodifiableList(e.getValue()));
        return Collections.unmodifiableMap(map);
    }

    /** Releases the editor; edits not committed are dropped. Harmless when already closed. */
    @Override
    public synchronized void close() {
        if (handle != 0) {
            release(handle);
            handle = 0;
        }
    }

    private static String checkName(String name) {
        if (name == null) throw new NullPointerException("name");
        if (name.isEmpty()) throw new IllegalArgumentException("an empty tag name");
        return name;
    }

    private static String checkValue(String value) {
        if (value == null) throw new NullPointerException("value");
        return value;
    }

    static String mimeOf(byte[] b) {
        if (starts(b, 0xFF, 0xD8, 0xFF)) return "image/jpeg";
        if (starts(b, 0x89, 'P', 'N', 'G')) return "image/png";
        if (starts(b, 'G', 'I', 'F', '8')) return "image/gif";
        if (starts(b, 'B', 'M')) return "image/bmp";
        if (starts(b, 'R', 'I', 'F', 'F') && b.length >= 12 && b[8] == 'W' && b[9] == 'E' && b[10] == 'B' && b[11] == 'P') {
            return "image/webp";
        }
        return "application/octet-stream";
    }

    private static boolean starts(byte[] b, int... prefix) {
        if (b.length < prefix.length) return false;
        for (int i = 0; i < prefix.length; i++) {
            if ((b[i] & 0xFF) != prefix[i]) return false;
        }
        return true;
    }

    private static native long openPath(String path, int[] result);
    private static native long openDescriptor(int fd, String journalPath, int[] result);
    private static native int recoverReport(String path, int fd, String journalPath, String[] message);
    private static native String journalName(String dir, int fd);
    private static native void release(long handle);
    private static native int put(long handle, String name, int type, String text, long number, byte[] bytes,
                                  boolean replace);
    private static native int remove(long handle, String name);
    private static native int addPicture(long handle, byte[] image, int type, String mime, String description,
                                         boolean replace);
    private static native int commit(long handle);
    private static native String error(long handle);
    private static native String[] tags(long handle);
}
