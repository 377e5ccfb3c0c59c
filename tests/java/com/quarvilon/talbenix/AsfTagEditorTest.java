package com.quarvilon.talbenix;

import java.io.File;
import java.io.FileDescriptor;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
import java.util.zip.CRC32;

/**
 * AsfTagEditor from a real JVM: edits by path and through a read-write
 * descriptor with a journal, read back by AsfFile and by mutagen; what it
 * refuses; and an edit through a descriptor killed before each of its
 * writes, syncs, truncations, renames and unlinks in turn (a child JVM
 * under an LD_PRELOAD shim that sends itself SIGKILL there): the next open
 * by the same descriptor's file and journal finds the old tags or the new
 * ones, and the media untouched.
 * Arguments: the tag fixture directory, the kill shim (or "-" when it was
 * not built), then the child JVM's command line up to its main class.
 */
public final class AsfTagEditorTest extends Checks {

    public static void main(String[] args) throws Exception {
        if (args.length > 0 && args[0].equals("child")) {
            System.exit(child(args));
        }
        AsfTagEditorTest t = new AsfTagEditorTest();
        Path fixtures = Paths.get(args[0]);
        String shim = args[1];
        List<String> javaCommand = new ArrayList<>(Arrays.asList(args).subList(2, args.length));
        Path tmp = Files.createTempDirectory("asfkit-tageditor");
        try {
            Path small = fixtures.resolve("ff_tags.wma");
            Path large = fixtures.resolve("mutagen_tags.wma");
            t.byPath(small, tmp);
            t.byDescriptor(large, tmp);
            t.refusals(small, tmp);
            t.everyLanguage(large, tmp);
            t.meanings(small, tmp);
            if (shim.equals("-")) {
                System.out.println("SKIPPED: the kill sweep (the LD_PRELOAD shim was not built)");
            } else {
                t.killSweep(small, tmp, shim, javaCommand, "in place");
                t.killSweep(small, tmp, shim, javaCommand, "moving");
            }
        } finally {
            deleteTree(tmp);
        }
        System.out.println("java_tageditor: " + t.passed + " passed, " + t.failed + " failed");
        System.exit(t.failed == 0 ? 0 : 1);
    }

    private static int fdOf(RandomAccessFile f) throws Exception {
        Field field = FileDescriptor.class.getDeclaredField("fd");  // --add-opens java.base/java.io
        field.setAccessible(true);
        return field.getInt(f.getFD());
    }

    // A small image of each kind the editor tells by its first bytes.
    static byte[] png(int size) {
        byte[] b = new byte[size];
        byte[] magic = {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        System.arraycopy(magic, 0, b, 0, magic.length);
        for (int i = magic.length; i < size; i++) b[i] = (byte) (i * 31 + (i >> 7));
        return b;
    }

    // The edits: a new title, the genre set and one more added, the album
    // removed, a cover; the
    // moving one adds a picture no padding holds.
    static void edit(AsfTagEditor ed, String kind) throws IOException {
        ed.set("Title", "Edited title \u00e9\u4e2d\ud83c\udfb5");
        ed.set("WM/Genre", "Jazz");
        ed.add("WM/Genre", "Blues");
        ed.remove("WM/AlbumTitle");
        ed.addPicture(png(kind.equals("moving") ? 300_000 : 600), AsfTagEditor.PICTURE_FRONT_COVER, "front");
    }

    // Tags and pictures as AsfFile reads them, and the media objects' CRC.
    static String state(Path file) throws IOException {
        try (AsfFile f = new AsfFile(file.toString())) {
            StringBuilder b = new StringBuilder(new TreeMap<>(f.getTags()).toString());
            for (AsfPicture p : f.getPictures()) b.append(" picture ").append(p.getMimeType()).append(' ').append(p.getSize());
            CRC32 crc = new CRC32();
            int n = 0;
            for (AsfPacket p; (p = f.next()) != null; n++) crc.update(p.getData());
            b.append(" objects ").append(n).append(' ').append(Long.toHexString(crc.getValue()));
            return b.toString();
        }
    }

    // The genres as a set: the set value stays where the first stood, the
    // added one goes where the editor places it, so readers list them in
    // orders of their own.
    static java.util.Set<String> genres(Path file) throws IOException {
        try (AsfFile f = new AsfFile(file.toString())) {
            List<String> g = f.getTags().get("WM/Genre");
            return g == null ? new java.util.TreeSet<>() : new java.util.TreeSet<>(g);
        }
    }

    static String media(String state) { return state.substring(state.lastIndexOf(" objects ")); }

    private void byPath(Path original, Path tmp) throws Exception {
        Path file = tmp.resolve("by-path.wma");
        Files.copy(original, file);
        String before = state(file);
        try (AsfTagEditor ed = new AsfTagEditor(file.toString())) {
            edit(ed, "in place");
            Map<String, List<String>> pending = ed.getTags();
            checkEquals("by path: the editor shows its edits", Arrays.asList("Jazz", "Blues"), pending.get("WM/Genre"));
            checkEquals("by path: nothing written before commit", before, state(file));
            check("by path: commit synced", ed.commit());
        }
        String after = state(file);
        check("by path: the title is read back: " + after, after.contains("Title=[Edited title \u00e9\u4e2d\ud83c\udfb5]"));
        check("by path: both genres: " + after, genres(file).equals(new java.util.TreeSet<>(Arrays.asList("Jazz", "Blues"))));
        check("by path: the album removed", !after.contains("WM/AlbumTitle"));
        check("by path: the picture", after.contains("picture image/png 600"));
        checkEquals("by path: the media untouched", media(before), media(after));
        mutagenReads("by path", file, 600);
    }

    // mutagen's fixture holds "Lang" with language index 1: set replaces it,
    // so every reader shows the one value set (not the old one beside it).
    private void everyLanguage(Path original, Path tmp) throws Exception {
        Path file = tmp.resolve("every-language.wma");
        Files.copy(original, file);
        check("every language: the fixture's value", state(file).contains("Lang=[hallo]"));
        try (AsfTagEditor ed = new AsfTagEditor(file.toString())) {
            ed.set("Lang", "neu");
            check("every language: commit synced", ed.commit());
        }
        String after = state(file);
        check("every language: only the value set: " + after, after.contains("Lang=[neu]"));
    }

    interface Edit { void apply(AsfTagEditor ed) throws IOException; }
    interface Expect { String wrong(AsfFile f) throws IOException; }  // null when the file is as expected

    static AsfTag tagNamed(AsfFile f, String name) throws IOException {
        for (AsfTag t : f.getAllTags()) if (t.getName().equals(name) && t.getStream() == 0) return t;
        return null;
    }

    static String expect(boolean ok, String what) { return ok ? null : what; }

    // One edit each through the library's well-known meanings, the typed
    // setters and the cover, on ffmpeg's fixture (Title beside ffmpeg's
    // title, date, a DWORD-less track) given a front and a back cover first.
    private void meanings(Path original, Path tmp) throws Exception {
        Path prepared = tmp.resolve("meanings-prepared.wma");
        Files.copy(original, prepared);
        try (AsfTagEditor ed = new AsfTagEditor(prepared.toString())) {
            ed.addPicture(png(40), AsfTagEditor.PICTURE_FRONT_COVER, "");
            ed.addPicture(png(30), AsfTagEditor.PICTURE_BACK_COVER, "");
            ed.commit();
        }
        Object[][] cases = {
            {"a friendly name sets every copy", (Edit) ed -> ed.set("TITLE", "New"), (Expect) f -> expect(
                "New".equals(f.getTitle()) && f.getTags().get("title").equals(Arrays.asList("New"))
                        && f.getTags().get("Title").equals(Arrays.asList("New")), "title " + f.getTags())},
            {"album goes to WM/AlbumTitle, no literal album", (Edit) ed -> ed.set("album", "Alb"), (Expect) f -> expect(
                "Alb".equals(f.getAlbum()) && !f.getTags().containsKey("album"), "album " + f.getTags())},
            {"the year under WM/Year replaces ffmpeg's date", (Edit) ed -> ed.set("WM/Year", "2031"), (Expect) f -> expect(
                "2031".equals(f.getYear()) && f.getTags().get("date").equals(Arrays.asList("2031")), "year " + f.getTags())},
            {"an empty value removes every copy", (Edit) ed -> ed.set("artist", ""), (Expect) f -> expect(
                f.getArtist() == null && !f.getTags().containsKey("Author"), "artist " + f.getTags())},
            {"an empty value of another name removes it", (Edit) ed -> ed.set("WM/Composer", ""), (Expect) f -> expect(
                f.getComposer() == null, "composer " + f.getTags())},
            {"remove by a friendly name", (Edit) ed -> ed.remove("Copyright"), (Expect) f -> expect(
                f.getCopyright() == null && !f.getTags().containsKey("copyright"), "copyright " + f.getTags())},
            {"a DWORD track number", (Edit) ed -> ed.setInt("track", 12), (Expect) f -> expect(
                "12".equals(f.getTrack()) && tagNamed(f, "WM/TrackNumber").getType() == AsfTag.TYPE_DWORD,
                "track " + f.getAllTags())},
            {"WM/Track alone counts from 0: a DWORD shown plus one", (Edit) ed -> {
                ed.remove("track");
                ed.setInt("WM/Track", 4);
            }, (Expect) f -> expect("5".equals(f.getTrack()), "track " + f.getAllTags())},
            {"WM/Track alone counts from 0: digits shown plus one", (Edit) ed -> {
                ed.remove("track");
                ed.set("WM/Track", "9");
            }, (Expect) f -> expect("10".equals(f.getTrack()), "track " + f.getAllTags())},
            {"QWORD, BOOL and bytes", (Edit) ed -> {
                ed.setLong("X/Long", 1L << 40);
                ed.setBoolean("X/Bool", true);
                ed.setBytes("X/Bytes", new byte[] {1, 2, 3});
            }, (Expect) f -> expect(tagNamed(f, "X/Long").getType() == AsfTag.TYPE_QWORD
                    && tagNamed(f, "X/Long").getValue().equals(Long.toString(1L << 40))
                    && tagNamed(f, "X/Bool").getValue().equals("true")
                    && Arrays.equals(tagNamed(f, "X/Bytes").getBytes(), new byte[] {1, 2, 3}), "typed " + f.getAllTags())},
            {"a new front cover, the back one kept", (Edit) ed -> ed.setCover(png(50)), (Expect) f -> {
                StringBuilder b = new StringBuilder();
                for (AsfPicture p : f.getPictures()) b.append(p.getType()).append('/').append(p.getSize()).append(' ');
                return expect(b.toString().equals("4/30 3/50 "), "pictures " + b);
            }},
            {"remove(\"cover\"): the front cover, not the back one", (Edit) ed -> ed.remove("cover"), (Expect) f -> expect(
                f.getPictures().size() == 1 && f.getPictures().get(0).getType() == 4, "pictures " + f.getPictures())},
            {"a new back cover, the front one kept", (Edit) ed -> ed.setCover(png(20), AsfTagEditor.PICTURE_BACK_COVER),
             (Expect) f -> expect(f.getPictures().size() == 2 && f.getCover().length == 40, "pictures " + f.getPictures())},
        };
        for (Object[] c : cases) {
            Path file = tmp.resolve("meanings.wma");
            Files.deleteIfExists(file);
            Files.copy(prepared, file);
            try (AsfTagEditor ed = new AsfTagEditor(file.toString())) {
                ((Edit) c[1]).apply(ed);
                ed.commit();
            }
            try (AsfFile f = new AsfFile(file.toString())) {
                String wrong = ((Expect) c[2]).wrong(f);
                check(c[0] + (wrong != null ? ": " + wrong : ""), wrong == null);
            }
        }
        // Text-only meanings refuse other types; the cover is a picture.
        Edit[] refused = {ed -> ed.setInt("Title", 1), ed -> ed.set("cover", "x")};
        for (Edit e : refused) {
            try (AsfTagEditor ed = new AsfTagEditor(prepared.toString())) {
                e.apply(ed);
                check("a value the meaning cannot take is refused", false);
            } catch (IllegalArgumentException expected) {
                check("a value the meaning cannot take: IllegalArgumentException", true);
            }
        }
    }

    private void byDescriptor(Path original, Path tmp) throws Exception {
        for (String kind : new String[] {"in place", "moving"}) {
            Path file = tmp.resolve("by-descriptor.wma");
            Files.deleteIfExists(file);
            Files.copy(original, file);
            Path journal = tmp.resolve("cache").resolve("tags.journal");
            Files.createDirectories(journal.getParent());
            String before = state(file);
            try (RandomAccessFile raf = new RandomAccessFile(file.toFile(), "rw")) {
                raf.seek(5);
                try (AsfTagEditor ed = new AsfTagEditor(fdOf(raf), journal.toString())) {
                    edit(ed, kind);
                    check("by descriptor (" + kind + "): commit synced", ed.commit());
                    check("by descriptor (" + kind + "): a second commit writes nothing", ed.commit());
                }
                checkEquals("by descriptor (" + kind + "): its offset untouched", 5L, raf.getFilePointer());
            }
            String after = state(file);
            int size = kind.equals("moving") ? 300_000 : 600;
            check("by descriptor (" + kind + "): read back: " + after,
                    genres(file).equals(new java.util.TreeSet<>(Arrays.asList("Jazz", "Blues")))
                            && after.contains("picture image/png " + size));
            checkEquals("by descriptor (" + kind + "): the media untouched", media(before), media(after));
            check("by descriptor (" + kind + "): no journal left", !Files.exists(journal));
            mutagenReads("by descriptor (" + kind + ")", file, size);
        }
    }

    // mutagen's reading of the edited file: the title, the genres, the
    // picture's size. SKIPPED without python3 and mutagen.
    private void mutagenReads(String what, Path file, int pictureSize) throws Exception {
        String script = "import sys, mutagen.asf\n"
                + "f = mutagen.asf.ASF(sys.argv[1])\n"
                + "t = f.tags\n"
                + "print('title=' + str(t.get('Title', [''])[0]))\n"
                + "print('genres=' + ','.join(str(v) for v in t.get('WM/Genre', [])))\n"
                + "print('pictures=' + ','.join(str(len(v.value)) for v in t.get('WM/Picture', [])))\n";
        // The python3 on the PATH may be one without the system's packages.
        String out = null;
        for (String python : new String[] {"python3", "/usr/bin/python3"}) {
            try {
                Process p = new ProcessBuilder(python, "-c", script, file.toString()).redirectErrorStream(true).start();
                String o = new String(readAll(p), StandardCharsets.UTF_8);
                if (p.waitFor() == 0 || !o.contains("No module named")) {
                    out = o;
                    break;
                }
            } catch (IOException e) {
                // Not there: the next one. There but not starting: a failure.
                if (installed(python)) check(python + " starts: " + e, false);
            }
        }
        if (out == null) {
            System.out.println("SKIPPED: mutagen's reading (no python3 with mutagen: install python3-mutagen)");
            return;
        }
        check(what + ": mutagen reads the title: " + out, out.contains("title=Edited title \u00e9\u4e2d\ud83c\udfb5\n"));
        check(what + ": mutagen reads the genres: " + out,
                out.contains("genres=Jazz,Blues\n") || out.contains("genres=Blues,Jazz\n"));
        // WM/Picture's value: type (1), size (4), MIME and description in
        // UTF-16 with their NULs, the bytes; beside the file's own pictures.
        int value = 1 + 4 + ("image/png".length() + 1) * 2 + ("front".length() + 1) * 2 + pictureSize;
        String pictures = out.substring(out.indexOf("pictures=") + 9).trim();
        check(what + ": mutagen reads the picture: " + out, Arrays.asList(pictures.split(",")).contains(Integer.toString(value)));
    }

    private static byte[] readAll(Process p) throws IOException {
        return readAll(p.getInputStream());
    }

    private static byte[] readAll(java.io.InputStream in) throws IOException {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        byte[] b = new byte[8192];
        for (int n; (n = in.read(b)) > 0; ) out.write(b, 0, n);
        return out.toByteArray();
    }

    private void refusals(Path original, Path tmp) throws Exception {
        Path file = tmp.resolve("refusals.wma");
        Files.copy(original, file);
        Path journal = tmp.resolve("refusals.journal");
        Object[][] cases = {
            {"a missing file", AsfException.Kind.CANNOT_OPEN, tmp.resolve("missing.wma").toString()},
            {"a directory", AsfException.Kind.CANNOT_OPEN, tmp.toString()},
            {"no ASF file", AsfException.Kind.HEADER_DAMAGED, writeJunk(tmp.resolve("junk.wma"))},
        };
        for (Object[] c : cases) {
            try {
                new AsfTagEditor((String) c[2]).close();
                check(c[0] + " is refused", false);
            } catch (AsfException e) {
                checkEquals(c[0] + ": " + e.getMessage(), c[1], e.getKind());
            }
        }
        try (RandomAccessFile ro = new RandomAccessFile(file.toFile(), "r")) {
            new AsfTagEditor(fdOf(ro), journal.toString()).close();
            check("a read-only descriptor is refused", false);
        } catch (AsfException e) {
            checkEquals("a read-only descriptor: " + e.getMessage(), AsfException.Kind.CANNOT_OPEN, e.getKind());
        }
        try (RandomAccessFile rw = new RandomAccessFile(file.toFile(), "rw")) {
            for (String what : new String[] {"editor", "recover"}) {
                try {
                    if (what.equals("editor")) new AsfTagEditor(fdOf(rw), "").close();
                    else AsfTagEditor.recover(fdOf(rw), "");
                    check("an empty journal path is refused (" + what + ")", false);
                } catch (IllegalArgumentException e) {
                    check("an empty journal path (" + what + "): " + e.getMessage(),
                            e.getMessage().startsWith("no journal path"));
                }
            }
        }
        try (AsfTagEditor ed = new AsfTagEditor(file.toString())) {
            try {
                ed.set("", "x");
                check("an empty name is refused", false);
            } catch (IllegalArgumentException e) {
                check("an empty name: IllegalArgumentException", true);
            }
            try {
                ed.set(new String(new char[40000]).replace('\0', 'n'), "x");
                check("a name over 65,535 bytes is refused", false);
            } catch (IllegalArgumentException e) {
                check("a name over 65,535 bytes: IllegalArgumentException", true);
            }
            checkEquals("remove of a name the file has not", 0, ed.remove("No such name"));
            checkEquals("MIME of a JPEG", "image/jpeg", AsfTagEditor.mimeOf(new byte[] {(byte) 0xFF, (byte) 0xD8, (byte) 0xFF, 0}));
            checkEquals("MIME of unknown bytes", "application/octet-stream", AsfTagEditor.mimeOf(new byte[] {1, 2}));
        }
        // Another program holding the file's lock through the commit: refused,
        // the reason said once.
        try (AsfTagEditor ed = new AsfTagEditor(file.toString());
             RandomAccessFile other = new RandomAccessFile(file.toFile(), "rw");
             java.nio.channels.FileLock held = other.getChannel().lock()) {
            check("the other program holds the lock", held.isValid());
            ed.set("Title", "not written");
            ed.commit();
            check("a commit under another program's lock is refused", false);
        } catch (AsfException e) {
            String m = e.getMessage();
            checkEquals("under another program's lock: " + m, AsfException.Kind.BEING_EDITED, e.getKind());
            check("the reason said once: " + m, m.indexOf("being edited") >= 0 && m.indexOf("being edited") == m.lastIndexOf("being edited"));
        }
        check("under another program's lock: the file as it was", Files.size(file) == Files.size(original));
        AsfTagEditor closed = new AsfTagEditor(file.toString());
        closed.close();
        closed.close();
        try {
            closed.set("Title", "x");
            check("use after close throws", false);
        } catch (IllegalStateException e) {
            check("use after close: IllegalStateException", true);
        }
        // Recovery with nothing to recover does nothing.
        AsfTagEditor.recover(file.toString());
        check("recover with no journal", Files.size(file) == Files.size(original));
    }

    private static String writeJunk(Path p) throws IOException {
        Files.write(p, new byte[5000]);
        return p.toString();
    }

    // ------------------------------------------------------------------
    // The kill sweep

    // The child: the edit through a read-write descriptor with the journal
    // the library names for it in the cache folder (the file's path is the
    // app's key), then a clean exit (the shim reports its step count then).
    private static int child(String[] args) throws Exception {
        try (RandomAccessFile raf = new RandomAccessFile(args[1], "rw")) {
            int fd = fdOf(raf);
            File journal = AsfTagEditor.journalFor(new File(args[2]), fd, args[1]);
            try (AsfTagEditor ed = new AsfTagEditor(fd, journal.getPath())) {
                edit(ed, args[3]);
                ed.commit();
            }
        }
        return 0;
    }

    // The app's start-up recovery opens the files its keys (here paths) name.
    static final class PathOpener implements AsfRecovery.FileOpener {
        private final Map<Integer, RandomAccessFile> open = new HashMap<>();

        @Override
        public int open(String key) throws IOException {
            RandomAccessFile raf = new RandomAccessFile(key, "rw");
            int fd;
            try {
                fd = fdOf(raf);
            } catch (Exception e) {
                raf.close();
                throw new IOException(e);
            }
            open.put(fd, raf);
            return fd;
        }

        @Override
        public void close(int fd) throws IOException {
            RandomAccessFile raf = open.remove(fd);
            if (raf != null) raf.close();
        }
    }

    private static List<String> cacheNames(Path cache) throws IOException {
        List<String> names = new ArrayList<>();
        try (java.util.stream.Stream<Path> s = Files.list(cache)) {
            s.forEach(p -> names.add(p.getFileName().toString()));
        }
        Collections.sort(names);
        return names;
    }

    // A kill at every step of a descriptor edit, then what a reader sees
    // (the old tags, the new ones, or BEING_EDITED: never a torn file), then
    // the documented start-up recovery (recoverAll over the cache folder):
    // the old tags or the new ones, and nothing left in the cache.
    private void killSweep(Path original, Path tmp, String shim, List<String> java, String kind) throws Exception {
        Path dir = tmp.resolve("sweep");
        Path cache = dir.resolve("cache");
        Files.createDirectories(cache);
        Path file = dir.resolve("victim.wma");
        Path report = tmp.resolve("steps.txt");
        Files.deleteIfExists(file);
        Files.copy(original, file);
        String oldState = state(file);
        int clean = runChild(java, shim, dir, file, cache, report, kind, 0);
        checkEquals(kind + ": the child's edit ends cleanly", 0, clean);
        String newState = state(file);
        check(kind + ": the edit changes the tags", !newState.equals(oldState));
        int steps = Integer.parseInt(new String(Files.readAllBytes(report), StandardCharsets.US_ASCII).trim());
        check(kind + ": the edit has steps to kill at (" + steps + ")", steps > 2);
        for (String n : cacheNames(cache)) Files.delete(cache.resolve(n));
        int olds = 0;
        int news = 0;
        int refused = 0;
        for (int n = 1; n <= steps; n++) {
            Files.copy(original, file, StandardCopyOption.REPLACE_EXISTING);
            int code = runChild(java, shim, dir, file, cache, report, kind, n);
            String what = kind + ": killed before step " + n + " of " + steps;
            check(what + ": the child was killed (" + code + ")", code == 128 + 9 || code == -9 || code == 9);
            try {
                String seen = state(file);
                check(what + ": a reader sees the old tags or the new ones: " + seen,
                        seen.equals(oldState) || seen.equals(newState));
            } catch (AsfException e) {
                check(what + ": a reader is refused as BEING_EDITED: " + e, e.getKind() == AsfException.Kind.BEING_EDITED);
                check(what + ": the line names the file: " + e.getMessage(),
                        e.getMessage().equals("'" + file + "' holds an interrupted edit: open it with write access to complete it"));
                // Through a descriptor (the mark read with the header's first bytes) as by path.
                try (RandomAccessFile raf = new RandomAccessFile(file.toFile(), "r")) {
                    int fd = fdOf(raf);
                    AsfException byFd = null;
                    try {
                        new AsfFile(fd).close();
                    } catch (AsfException x) {
                        byFd = x;
                    }
                    check(what + ": refused through a descriptor: " + byFd, byFd != null
                            && byFd.getKind() == AsfException.Kind.BEING_EDITED
                            && byFd.getMessage().startsWith("'descriptor " + fd + "' holds an interrupted edit"));
                }
                refused++;
            }
            for (AsfRecovery r : AsfTagEditor.recoverAll(cache.toFile(), new PathOpener())) {
                check(what + ": the start-up recovery applies or removes: " + r,
                        r.outcome == AsfRecovery.Outcome.APPLIED || r.outcome == AsfRecovery.Outcome.REMOVED
                                || r.outcome == AsfRecovery.Outcome.NONE);
            }
            String s = state(file);
            boolean old = s.equals(oldState);
            boolean fresh = s.equals(newState);
            if (old) olds++;
            if (fresh) news++;
            check(what + ": the old tags or the new ones: " + s, old || fresh);
            checkEquals(what + ": nothing left in the cache", Collections.emptyList(), cacheNames(cache));
        }
        check(kind + ": some kills left the old file (" + olds + "), some the new (" + news + ")", olds > 0 && news > 0);
        if (kind.equals("moving")) check(kind + ": some kills left a file readers refuse (" + refused + ")", refused > 0);
        System.out.println("kill sweep, " + kind + ": " + steps + " steps; readers refused the file after " + refused
                + " kills; the start-up recovery left the old tags after " + olds + ", the new after " + news);
        mutagenReads(kind + " after the sweep", file, kind.equals("moving") ? 300_000 : 600);
        Files.delete(file);
    }

    private static int runChild(List<String> java, String shim, Path dir, Path file, Path cache, Path report,
            String kind, int killAt) throws Exception {
        List<String> cmd = new ArrayList<>(java);
        cmd.addAll(Arrays.asList("child", file.toString(), cache.toString(), kind));
        ProcessBuilder pb = new ProcessBuilder(cmd).redirectErrorStream(true);
        Map<String, String> env = pb.environment();
        String preload = env.get("LD_PRELOAD");
        env.put("LD_PRELOAD", preload == null || preload.isEmpty() ? shim : preload + ":" + shim);
        env.put("ASFKIT_KILL_DIR", dir.toString());
        env.put("ASFKIT_KILL_AT", Integer.toString(killAt));
        env.put("ASFKIT_KILL_REPORT", report.toString());
        Process p = pb.start();
        byte[] out = readAll(p);
        int code = p.waitFor();
        if (code != 0 && killAt == 0) System.out.print(new String(out, StandardCharsets.UTF_8));
        return code;
    }

    @SuppressWarnings("unused")
    private static String hex(long v) { return String.format(Locale.ROOT, "%08x", v); }
}
