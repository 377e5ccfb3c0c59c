package com.quarvilon.talbenix;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.Callable;
import java.util.zip.CRC32;

/**
 * The sources an app holds, against the same file by path: a descriptor, a
 * descriptor with the file 1000 bytes into a larger one (an asset), a
 * Source over a byte array, a Source of unknown length (read in order) and
 * a pipe give the same header facts, tags and media objects (stream, time,
 * key, size, CRC-32); seeking where it can; what each refuses and says; and
 * the bytes a scanner's open reads.
 * Arguments: the corpus directory, the tag fixture directory.
 */
public final class AsfSourcesTest extends Checks {

    public static void main(String[] args) throws Exception {
        AsfSourcesTest t = new AsfSourcesTest();
        Path corpus = Paths.get(args[0]);
        Path tagFixtures = Paths.get(args[1]);
        Path tmp = Files.createTempDirectory("asfkit-sources");
        try {
            List<Path> files = mediaFiles(corpus);
            t.check("corpus files found", !files.isEmpty());
            for (Path f : files) t.everySource(f, tmp);
            t.everySource(tagFixtures.resolve("mutagen_tags.wma"), tmp);
            t.seeking(corpus.resolve("ff_wmv2_wmav2.asf"), tmp);
            t.refusals(corpus.resolve("ff_wmav2_stereo44k.wma"), tmp);
            t.scannerReads(files, tagFixtures.resolve("mutagen_tags.wma"));
            t.tagsReadWhenAsked(tagFixtures.resolve("mutagen_tags.wma"));
        } finally {
            deleteTree(tmp);
        }
        System.out.println("java_sources: " + t.passed + " passed, " + t.failed + " failed");
        System.exit(t.failed == 0 ? 0 : 1);
    }

    // The corpus files whose header parses (their .expected says result=0).
    private static List<Path> mediaFiles(Path dir) throws IOException {
        List<Path> out = new ArrayList<>();
        try (DirectoryStream<Path> d = Files.newDirectoryStream(dir, "*.expected")) {
            for (Path p : d) {
                String text = new String(Files.readAllBytes(p), StandardCharsets.UTF_8);
                if (!text.contains("header result=0")) continue;
                String name = p.getFileName().toString();
                out.add(dir.resolve(name.substring(0, name.length() - ".expected".length())));
            }
        }
        Collections.sort(out);
        return out;
    }

    private static int fdOf(FileDescriptor fd) throws Exception {
        Field f = FileDescriptor.class.getDeclaredField("fd");  // --add-opens java.base/java.io
        f.setAccessible(true);
        return f.getInt(fd);
    }

    // What a reader of one route saw: the header facts, the tags, the cover,
    // then every object.
    private static List<String> everything(AsfFile f) {
        List<String> out = new ArrayList<>();
        // A duration measured from the last packets needs the file's end,
        // which a stream read in order cannot reach: it has none (-1).
        long ms = f.getDurationMs();
        String duration = f.isDurationMeasured() || ms == -1 ? "measured or none" : Long.toString(ms);
        out.add("duration " + duration + " preroll " + f.getPrerollMs() + " packet " + f.getPacketSize());
        for (AsfStream s : f.getStreams()) {
            out.add("stream " + s.getNumber() + " " + s.getCodecTag() + " " + s.getSampleRate() + " " + s.getChannels()
                    + " " + s.getWidth() + "x" + s.getHeight() + " extra " + s.getExtraData().length);
        }
        out.add("tags " + f.getTags());
        byte[] cover = f.getCover();
        out.add("cover " + (cover == null ? "none" : crc(cover)));
        for (AsfPacket p; (p = f.next()) != null; ) {
            out.add(p.getStream() + " " + p.getPtsMs() + " " + p.getData().length + " " + (p.isKey() ? 1 : 0) + " "
                    + crc(p.getData()));
        }
        return out;
    }

    private static String crc(byte[] data) {
        CRC32 c = new CRC32();
        c.update(data);
        return String.format(Locale.ROOT, "%08x", c.getValue());
    }

    // A Source over bytes in memory; with `unknownLength` it says -1 and
    // checks that every read continues where the last ended.
    static final class BytesSource implements AsfSource {
        final byte[] bytes;
        final boolean unknownLength;
        long next;
        long read;         // bytes handed out
        int calls;
        boolean outOfOrder;
        int failAfter = -1;  // readAt calls before it misbehaves; -1 never
        String failHow = "throw";  // or "more" (than asked), "zero" (bytes), "below" (-5)
        boolean sizeThrows;
        long size = Long.MIN_VALUE;  // getSize()'s answer when set

        BytesSource(byte[] bytes, boolean unknownLength) {
            this.bytes = bytes;
            this.unknownLength = unknownLength;
        }

        @Override
        public int readAt(long position, byte[] buffer, int offset, int size) throws IOException {
            if (failAfter >= 0 && calls >= failAfter) {
                switch (failHow) {
                case "more": return size + 1;
                case "zero": return 0;
                case "below": return -5;
                default: throw new IOException("the network went away");
                }
            }
            calls++;
            if (unknownLength && position != next) outOfOrder = true;
            if (position >= bytes.length) return -1;
            // Less than asked, as a network source may give.
            int n = (int) Math.min(Math.min(size, 50_000), bytes.length - position);
            System.arraycopy(bytes, (int) position, buffer, offset, n);
            next = position + n;
            read += n;
            return n;
        }

        @Override
        public long getSize() throws IOException {
            if (sizeThrows) throw new IOException("no length header");
            if (size != Long.MIN_VALUE) return size;
            return unknownLength ? -1 : bytes.length;
        }
    }

    // Code written when the source interface was nested in AsfFile still
    // compiles and opens files.
    @SuppressWarnings("deprecation")
    static final class NestedNameSource implements AsfFile.Source {
        private final BytesSource bytes;

        NestedNameSource(byte[] data) { bytes = new BytesSource(data, false); }

        @Override
        public int readAt(long position, byte[] buffer, int offset, int size) throws IOException {
            return bytes.readAt(position, buffer, offset, size);
        }

        @Override
        public long getSize() throws IOException { return bytes.getSize(); }
    }

    // The file placed `before` bytes into a larger one, with bytes behind it.
    private static Path framed(Path file, Path tmp, int before) throws IOException {
        byte[] bytes = Files.readAllBytes(file);
        byte[] out = new byte[before + bytes.length + 333];
        java.util.Arrays.fill(out, (byte) 0x5A);
        System.arraycopy(bytes, 0, out, before, bytes.length);
        Path p = tmp.resolve("framed-" + file.getFileName());
        Files.write(p, out);
        return p;
    }

    private interface Route {
        AsfFile open() throws Exception;
    }

    private void everySource(Path file, Path tmp) throws Exception {
        String name = file.getFileName().toString();
        byte[] bytes = Files.readAllBytes(file);
        List<String> want;
        try (AsfFile f = new AsfFile(file.toString())) {
            want = everything(f);
        }
        Path inside = framed(file, tmp, 1000);
        try (FileInputStream plain = new FileInputStream(file.toFile());
                RandomAccessFile framedFile = new RandomAccessFile(inside.toFile(), "r")) {
            int fd = fdOf(plain.getFD());
            int framedFd = fdOf(framedFile.getFD());
            BytesSource known = new BytesSource(bytes, false);
            BytesSource unknown = new BytesSource(bytes, true);
            Object[][] routes = {
                {"descriptor", (Route) () -> new AsfFile(fd)},
                {"descriptor at 1000", (Route) () -> new AsfFile(framedFd, 1000, bytes.length)},
                {"Source over a byte array", (Route) () -> new AsfFile(known)},
                {"Source of unknown length", (Route) () -> new AsfFile(unknown)},
                {"Source under its nested name", (Route) () -> new AsfFile(new NestedNameSource(bytes))},
                {"pipe", (Route) () -> null},
            };
            for (Object[] r : routes) {
                String what = name + " (" + r[0] + ")";
                if ("pipe".equals(r[0])) {
                    checkEquals(what, want, throughPipe(bytes, tmp));
                    continue;
                }
                try (AsfFile f = ((Route) r[1]).open()) {
                    checkEquals(what, want, everything(f));
                }
            }
            check(name + ": a Source of unknown length is read in order", !unknown.outOfOrder);
            checkEquals(name + ": a Source of unknown length is read once", (long) bytes.length, unknown.read);
        }
    }

    // The file written into a named pipe by another thread, read through
    // the pipe's descriptor.
    private static List<String> throughPipe(byte[] bytes, Path tmp) throws Exception {
        Path fifo = tmp.resolve("fifo");
        Files.deleteIfExists(fifo);
        Process mk = new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start();
        if (mk.waitFor() != 0) throw new IOException("mkfifo failed");
        Thread writer = new Thread(() -> {
            try (FileOutputStream out = new FileOutputStream(fifo.toFile())) {
                for (int at = 0; at < bytes.length; at += 4096) out.write(bytes, at, Math.min(4096, bytes.length - at));
            } catch (IOException e) {
                // the reader went away early: its result shows it
            }
        });
        writer.start();
        List<String> got;
        try (FileInputStream in = new FileInputStream(fifo.toFile()); AsfFile f = new AsfFile(fdOf(in.getFD()))) {
            got = everything(f);
            if (f.isSeekable()) got.add("a pipe claims to be seekable");
            // Read to its end: the writer finishes.
            byte[] rest = new byte[4096];
            while (in.read(rest) > 0) {
                // drained
            }
        }
        writer.join();
        Files.delete(fifo);
        return got;
    }

    // Seeking through a part of a descriptor and a Source lands where the
    // path lands; a Source read in order says it cannot seek and reads on.
    private void seeking(Path file, Path tmp) throws Exception {
        String name = file.getFileName().toString();
        byte[] bytes = Files.readAllBytes(file);
        long[] targets = {0, 1500, 3000, 100};
        List<String> want = new ArrayList<>();
        try (AsfFile f = new AsfFile(file.toString())) {
            for (long ms : targets) want.add(f.seekTo(ms) + " " + nextLine(f));
        }
        Path inside = framed(file, tmp, 1000);
        try (RandomAccessFile framedFile = new RandomAccessFile(inside.toFile(), "r")) {
            int fd = fdOf(framedFile.getFD());
            for (Object[] r : new Object[][] {{"descriptor at 1000", (Route) () -> new AsfFile(fd, 1000, bytes.length)},
                    {"Source", (Route) () -> new AsfFile(new BytesSource(bytes, false))}}) {
                List<String> got = new ArrayList<>();
                try (AsfFile f = ((Route) r[1]).open()) {
                    check(name + " (" + r[0] + "): seekable", f.isSeekable());
                    for (long ms : targets) got.add(f.seekTo(ms) + " " + nextLine(f));
                }
                checkEquals(name + " (" + r[0] + "): seeks", want, got);
            }
        }
        BytesSource unknown = new BytesSource(bytes, true);
        try (AsfFile f = new AsfFile(unknown)) {
            String first = nextLine(f);
            check(name + " (unknown length): not seekable", !f.isSeekable());
            check(name + " (unknown length): seekTo says it cannot", !f.seekTo(1500));
            String second = nextLine(f);
            List<String> all;
            try (AsfFile g = new AsfFile(file.toString())) {
                all = new ArrayList<>();
                all.add(nextLine(g));
                all.add(nextLine(g));
            }
            checkEquals(name + " (unknown length): reading goes on after seekTo", all.get(0) + "|" + all.get(1),
                    first + "|" + second);
            check(name + " (unknown length): still read in order", !unknown.outOfOrder);
        }
    }

    private static String nextLine(AsfFile f) {
        AsfPacket p = f.next();
        return p == null ? "end" : p.getStream() + " " + p.getPtsMs() + " " + crc(p.getData());
    }

    private static AsfException.Kind kindOf(Callable<AsfFile> open) {
        try {
            open.call().close();
            return null;
        } catch (AsfException e) {
            return e.getKind();
        } catch (Exception e) {
            return null;
        }
    }

    private static String messageOf(Callable<AsfFile> open) {
        try {
            open.call().close();
            return "opened";
        } catch (Exception e) {
            return e.getMessage();
        }
    }

    // A file an in-place edit is rewriting now (another process holds its
    // readers' byte for writing, as the edit does) is not read, whichever
    // way it opens. The holder is a process of its own: a lock of this one
    // would go with the first descriptor of the file the library closes.
    private void beingRewritten(Path file, long length) throws Exception {
        if (!Checks.installed("python3")) {
            System.out.println("SKIPPED: the opens of a file being rewritten (python3 holds the lock; not found)");
            return;
        }
        String hold = "import fcntl, sys, time\n"
                + "f = open(sys.argv[1], 'r+b')\n"
                + "fcntl.lockf(f, fcntl.LOCK_EX, 1, 1)\n"
                + "print('held', flush=True)\n"
                + "time.sleep(60)\n";
        Process holder = new ProcessBuilder("python3", "-c", hold, file.toString()).redirectErrorStream(true).start();
        try (FileInputStream in = new FileInputStream(file.toFile())) {
            String said = new java.io.BufferedReader(new java.io.InputStreamReader(holder.getInputStream(),
                    StandardCharsets.UTF_8)).readLine();
            check("another process holds the readers' byte (" + said + ")", "held".equals(said));
            int fd = fdOf(in.getFD());
            List<Callable<AsfFile>> opens = Arrays.asList(() -> new AsfFile(file.toString()), () -> new AsfFile(fd),
                    () -> new AsfFile(fd, 0, length));
            for (Callable<AsfFile> open : opens) {
                String m = messageOf(open);
                checkEquals("a file being rewritten in place (" + m + "): kind", AsfException.Kind.BEING_EDITED,
                        kindOf(open));
                check("a file being rewritten in place says so: " + m, m.contains("is being rewritten in place"));
            }
        } finally {
            holder.destroyForcibly().waitFor();
        }
        try (AsfFile f = new AsfFile(file.toString())) {
            check("once the edit is over the file opens", !f.getStreams().isEmpty());
        }
    }

    // What each route refuses, and what it says.
    private void refusals(Path file, Path tmp) throws Exception {
        byte[] bytes = Files.readAllBytes(file);
        Path copy = tmp.resolve("write-only.wma");
        Files.write(copy, bytes);
        beingRewritten(copy, bytes.length);
        try (FileOutputStream out = new FileOutputStream(copy.toFile(), true)) {
            int fd = fdOf(out.getFD());
            String m = messageOf(() -> new AsfFile(fd));
            check("a write-only descriptor says so: " + m, m.endsWith("it is open for writing only"));
            checkEquals("a write-only descriptor's kind", AsfException.Kind.CANNOT_OPEN, kindOf(() -> new AsfFile(fd)));
            m = messageOf(() -> new AsfFile(fd, 0, bytes.length));
            check("a write-only descriptor with an offset says so: " + m, m.endsWith("it is open for writing only"));
        }
        try (FileInputStream in = new FileInputStream(file.toFile())) {
            int fd = fdOf(in.getFD());
            checkEquals("a negative offset", AsfException.Kind.CANNOT_OPEN, kindOf(() -> new AsfFile(fd, -1, 100)));
            checkEquals("a length below -1", AsfException.Kind.CANNOT_OPEN, kindOf(() -> new AsfFile(fd, 0, -2)));
            checkEquals("a part that is no ASF file", AsfException.Kind.NOT_ASF, kindOf(() -> new AsfFile(fd, 7, 1000)));
            // Length -1: to the end of the file.
            try (AsfFile f = new AsfFile(fd, 0, -1)) {
                check("length -1 opens", f.next() != null);
            }
        }
        Path dir = tmp.resolve("a-directory");
        Files.createDirectory(dir);
        // A closed descriptor (the number of one just closed).
        int closedFd;
        try (RandomAccessFile raf = new RandomAccessFile(file.toFile(), "r")) {
            closedFd = fdOf(raf.getFD());
        }
        String closed = messageOf(() -> new AsfFile(closedFd));
        check("a closed descriptor: " + closed, closed.contains("Bad file descriptor"));
        Files.delete(dir);
        // Sources: one that throws, one that is not ASF, a null one.
        BytesSource failing = new BytesSource(bytes, false);
        failing.failAfter = 0;
        try {
            new AsfFile(failing).close();
            check("a Source that throws fails the open", false);
        } catch (AsfException e) {
            checkEquals("a Source that throws: kind", AsfException.Kind.READ_FAILED, e.getKind());
            check("a Source that throws: its exception is the cause",
                    e.getCause() instanceof IOException && "the network went away".equals(e.getCause().getMessage()));
        }
        misbehavingSources(bytes);
        startNeverNegative(bytes);
        checkEquals("a Source of no ASF file", AsfException.Kind.NOT_ASF,
                kindOf(() -> new AsfFile(new BytesSource(new byte[5000], false))));
        checkEquals("an empty Source", AsfException.Kind.NOT_ASF,
                kindOf(() -> new AsfFile(new BytesSource(new byte[0], true))));
        try {
            new AsfFile((AsfSource) null).close();
            check("a null Source throws", false);
        } catch (NullPointerException e) {
            check("a null Source throws NullPointerException", true);
        }
    }

    // The tags are read when first asked for, also after the reader went
    // on to the end (the header read again; a source of unknown length
    // keeps it). A source that fails then fails the getters that need the
    // tags with AsfReadException (READ_FAILED, what the source threw as its
    // cause), from then on; the rest of the file still answers.
    private void tagsReadWhenAsked(Path file) throws Exception {
        byte[] bytes = Files.readAllBytes(file);
        Map<String, List<String>> want;
        String title;
        int tagCount;
        try (AsfFile f = new AsfFile(file.toString())) {
            want = f.getTags();
            title = f.getTitle();
            tagCount = f.getAllTags().size();
        }
        check("the fixture has tags and a title", !want.isEmpty() && title != null);
        for (boolean unknown : new boolean[] {false, true}) {
            String what = "tags asked for after the data" + (unknown ? " (unknown length)" : "");
            try (AsfFile f = new AsfFile(new BytesSource(bytes, unknown))) {
                int n = 0;
                while (f.next() != null) n++;
                check(what + ": the data was read (" + n + " objects)", n > 0);
                checkEquals(what + ": getTags", want, f.getTags());
                checkEquals(what + ": getTitle", title, f.getTitle());
                checkEquals(what + ": getAllTags", tagCount, f.getAllTags().size());
            }
        }
        BytesSource later = new BytesSource(bytes, false);
        try (AsfFile f = new AsfFile(later)) {
            while (f.next() != null) {
                // to the end: the header has left the read-ahead
            }
            later.failAfter = later.calls;
            String[] getters = {"getTags", "getTitle", "getAllTags", "getCover", "stream's getTags"};
            for (int i = 0; i < getters.length; i++) {
                String what = "a Source failing when the tags are first asked for: " + getters[i];
                AsfReadException e = null;
                try {
                    switch (i) {
                    case 0: f.getTags(); break;
                    case 1: f.getTitle(); break;
                    case 2: f.getAllTags(); break;
                    case 3: f.getCover(); break;
                    default: f.getStreams().get(0).getTags(); break;
                    }
                } catch (AsfReadException x) {
                    e = x;
                }
                check(what + " throws AsfReadException", e != null);
                if (e == null) continue;
                checkEquals(what + ": kind", AsfException.Kind.READ_FAILED, e.getFailure().getKind());
                if (i == 0) {
                    check(what + ": the source's exception is the cause (" + e.getFailure() + ")",
                            e.getFailure().getCause() instanceof IOException
                                    && "the network went away".equals(e.getFailure().getCause().getMessage()));
                }
            }
            AsfException pictures = null;
            try {
                f.getPictures();
            } catch (AsfException x) {
                pictures = x;
            }
            check("a Source failing when the tags are first asked for: getPictures throws READ_FAILED",
                    pictures != null && pictures.getKind() == AsfException.Kind.READ_FAILED);
            check("a Source failing when the tags are first asked for: the streams still answer",
                    f.getStreams().size() > 0 && f.getStreams().get(0).getFormat().get("mime") != null);
        }
    }

    // Every way a source can misbehave gives one kind: READ_FAILED, with
    // what it threw or did as the cause. At the open the constructor
    // throws it; during playback the objects end and getDamage() says the
    // data stopped early, with the failure; a seek reads again.
    private void misbehavingSources(byte[] bytes) throws Exception {
        String[] ways = {"throw", "more", "zero", "below"};
        for (String how : ways) {
            for (boolean unknown : new boolean[] {false, true}) {
                String what = "a Source that misbehaves (" + how + (unknown ? ", unknown length" : "") + ")";
                BytesSource atOpen = new BytesSource(bytes, unknown);
                atOpen.failAfter = 0;
                atOpen.failHow = how;
                AsfException e = openFailure(() -> new AsfFile(atOpen));
                checkEquals(what + " at the open: kind", AsfException.Kind.READ_FAILED, e == null ? null : e.getKind());
                check(what + " at the open: a cause", e != null && e.getCause() instanceof IOException);

                BytesSource later = new BytesSource(bytes, unknown);
                later.failHow = how;
                try (AsfFile f = new AsfFile(later)) {
                    check(what + ": nothing stopped before the end", !f.getDamage().isStoppedEarly());
                    f.next();
                    later.failAfter = later.calls;  // from the next read on
                    int n = 0;
                    while (f.next() != null) n++;
                    AsfDamage d = f.getDamage();
                    check(what + " during playback: the data stopped early (" + n + " objects)", d.isStoppedEarly());
                    AsfException failure = d.getReadFailure();
                    checkEquals(what + " during playback: kind", AsfException.Kind.READ_FAILED,
                            failure == null ? null : failure.getKind());
                    check(what + " during playback: a cause", failure != null && failure.getCause() instanceof IOException);
                    check(what + " during playback: not complete", !f.isComplete() && d.any());
                    if (!unknown) {
                        later.failAfter = -1;
                        check(what + ": a seek reads again", f.seekTo(0));
                        while (f.next() != null) n++;
                        AsfDamage again = f.getDamage();
                        check(what + ": then to the end, no failure (" + again + ")",
                                !again.isStoppedEarly() && again.getReadFailure() == null && n > 10);
                    }
                }
            }
        }
        BytesSource sizeThrows = new BytesSource(bytes, false);
        sizeThrows.sizeThrows = true;
        AsfException e = openFailure(() -> new AsfFile(sizeThrows));
        check("a Source whose getSize throws: READ_FAILED with the cause",
                e != null && e.getKind() == AsfException.Kind.READ_FAILED && e.getCause() instanceof IOException);
        BytesSource sizeBelow = new BytesSource(bytes, false);
        sizeBelow.size = -7;
        e = openFailure(() -> new AsfFile(sizeBelow));
        check("a Source whose getSize is -7: READ_FAILED", e != null && e.getKind() == AsfException.Kind.READ_FAILED);
        // A source that ends (-1) before the size it gave failed as well.
        BytesSource cut = new BytesSource(Arrays.copyOf(bytes, bytes.length * 2 / 3), false);
        cut.size = bytes.length;
        try (AsfFile f = new AsfFile(cut)) {
            while (f.next() != null) {
                // to the end
            }
            AsfDamage d = f.getDamage();
            AsfException failure = d.getReadFailure();
            check("a Source that ends before its size: stopped early, READ_FAILED with a cause (" + d + ")",
                    d.isStoppedEarly() && failure != null && failure.getKind() == AsfException.Kind.READ_FAILED
                            && failure.getCause() instanceof IOException);
        }
    }

    // With the preroll raised past the first objects' times, those objects
    // are presented before 0: the start is 0 or later through every route,
    // also a source read once, in order, whose start is its first object's.
    private void startNeverNegative(byte[] bytes) throws Exception {
        byte[] raised = bytes.clone();
        int fp = -1;
        for (int i = 0; fp < 0 && i + 96 <= raised.length; i++) {
            if ((raised[i] & 0xFF) == 0xA1 && (raised[i + 1] & 0xFF) == 0xDC && (raised[i + 2] & 0xFF) == 0xAB
                    && (raised[i + 3] & 0xFF) == 0x8C) fp = i;
        }
        check("a File Properties Object", fp >= 0);
        long preroll = 0;
        for (int k = 0; k < 8; k++) preroll |= (raised[fp + 80 + k] & 0xFFL) << (8 * k);
        preroll += 1500;
        for (int k = 0; k < 8; k++) raised[fp + 80 + k] = (byte) (preroll >> (8 * k));
        for (boolean unknown : new boolean[] {false, true}) {
            try (AsfFile f = new AsfFile(new BytesSource(raised, unknown))) {
                long start = f.getStartTimeMs();
                check("the start with the preroll raised" + (unknown ? " (read in order)" : "") + ": " + start,
                        start >= 0);
                AsfPacket first = f.next();
                check("the first object is still delivered", first != null);
            }
        }
    }

    private static AsfException openFailure(Callable<AsfFile> open) {
        try {
            open.call().close();
            return null;
        } catch (AsfException e) {
            return e;
        } catch (Exception e) {
            return null;
        }
    }

    // A scanner's sequence (open, duration, streams, tags, cover) through a
    // Source that counts what it hands out reads the header and at most
    // 16 KiB more; the index behind the data is read at the first seek.
    private void scannerReads(List<Path> files, Path withPicture) throws Exception {
        List<Path> all = new ArrayList<>(files);
        all.add(withPicture);
        for (Path file : all) {
            byte[] bytes = Files.readAllBytes(file);
            long header = 0;
            for (int i = 0; i < 8; i++) header |= (bytes[16 + i] & 0xFFL) << (8 * i);
            BytesSource s = new BytesSource(bytes, false);
            try (AsfFile f = new AsfFile(s)) {
                f.getDurationMs();
                f.getStreams();
                f.getTags();
                f.getCover();
                if (f.isDurationMeasured()) continue;  // read from the last packets: the header states none
                long limit = header + 50 + 16 * 1024;
                check(file.getFileName() + ": a scanner's open read " + s.read + " bytes of " + bytes.length
                        + " (header " + header + ")", s.read <= limit);
            }
        }
    }
}
