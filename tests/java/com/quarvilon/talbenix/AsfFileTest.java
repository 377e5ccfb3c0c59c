package com.quarvilon.talbenix;

import java.io.ByteArrayOutputStream;
import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.IOException;
import java.lang.reflect.Field;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Base64;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.zip.CRC32;

/**
 * AsfFile from a real JVM: every corpus file by path and by descriptor
 * against its NAME.expected (header facts, streams, Content Description,
 * every media object with its CRC-32), the tag fixtures against what mutagen
 * read from them, the failures, use after close, a long read with a stable
 * heap and descriptor count, and threads with an object each.
 * Arguments: the corpus directory, the tag fixture directory.
 */
public final class AsfFileTest extends Checks {

    public static void main(String[] args) throws Exception {
        AsfFileTest t = new AsfFileTest();
        Path corpus = Paths.get(args[0]);
        Path tagFixtures = Paths.get(args[1]);
        Path tmp = Files.createTempDirectory("asfkit-asffile");
        try {
            List<Path> files = expectedFiles(corpus);
            t.check("corpus files found", !files.isEmpty());
            for (Path f : files) t.corpusFile(f);
            t.tagFixtures(tagFixtures);
            t.failures(tmp, corpus.resolve("ff_mp43_pcm8k_meta_p512.asf"));
            t.coverLargerThanAnArray(tmp, corpus.resolve("ff_wmav2_stereo44k.wma"));
            t.useAfterClose(corpus.resolve("ff_mp43_pcm8k_meta_p512.asf"));
            t.seeking(files);
            t.longReadKeepsHeapAndDescriptors(corpus.resolve("ff_mp43_pcm8k_meta_p512.asf"));
            t.threads(files);
        } finally {
            deleteTree(tmp);
        }
        System.out.println("java_asffile: " + t.passed + " passed, " + t.failed + " failed");
        System.exit(t.failed == 0 ? 0 : 1);
    }

    // ------------------------------------------------------------------
    // NAME.expected

    private static final class Expected {
        boolean parses = true;
        final Map<String, String> file = new LinkedHashMap<>();
        final List<Map<String, String>> streams = new ArrayList<>();
        final Map<String, String> meta = new LinkedHashMap<>();  // title, author, ... -> text, when has=1
        final List<String> packets = new ArrayList<>();          // "STREAM PTS SIZE KEY CRC"
        int packetCount = -1;
    }

    private static List<Path> expectedFiles(Path dir) throws IOException {
        List<Path> out = new ArrayList<>();
        try (DirectoryStream<Path> d = Files.newDirectoryStream(dir, "*.expected")) {
            for (Path p : d) {
                String name = p.getFileName().toString();
                out.add(dir.resolve(name.substring(0, name.length() - ".expected".length())));
            }
        }
        Collections.sort(out);
        return out;
    }

    private static Map<String, String> fields(String line) {
        Map<String, String> m = new LinkedHashMap<>();
        for (String w : line.split(" ")) {
            int eq = w.indexOf('=');
            if (eq > 0) m.put(w.substring(0, eq), w.substring(eq + 1));
        }
        return m;
    }

    // The expectation files escape backslashes and control characters.
    private static String unescape(String s) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] b = s.getBytes(StandardCharsets.UTF_8);
        for (int i = 0; i < b.length; i++) {
            if (b[i] == '\\' && i + 1 < b.length && b[i + 1] == '\\') {
                out.write('\\');
                i++;
            } else if (b[i] == '\\' && i + 3 < b.length && b[i + 1] == 'x') {
                out.write(Integer.parseInt(new String(b, i + 2, 2, StandardCharsets.US_ASCII), 16));
                i += 3;
            } else {
                out.write(b[i]);
            }
        }
        return new String(out.toByteArray(), StandardCharsets.UTF_8);
    }

    private static Expected expected(Path file) throws IOException {
        Expected e = new Expected();
        for (String line : Files.readAllLines(Paths.get(file + ".expected"), StandardCharsets.UTF_8)) {
            if (line.startsWith("header ")) {
                e.parses = "0".equals(fields(line).get("result"));
            } else if (line.startsWith("file ")) {
                e.file.putAll(fields(line));
            } else if (line.startsWith("stream ")) {
                e.streams.add(fields(line));
            } else if (line.startsWith("meta ")) {
                String[] w = line.split(" ", 3);
                Map<String, String> f = fields(line);
                int text = line.indexOf(" text=");
                if ("1".equals(f.get("has")) && text >= 0) e.meta.put(w[1], unescape(line.substring(text + 6)));
            } else if (line.startsWith("packet ")) {
                e.packets.add(line.substring(7));
            } else if (line.startsWith("end ")) {
                e.packetCount = Integer.parseInt(fields(line).get("packets"));
            }
        }
        return e;
    }

    private static String packetLine(AsfPacket p) {
        CRC32 crc = new CRC32();
        crc.update(p.getData());
        return p.getStream() + " " + p.getPtsMs() + " " + p.getData().length + " " + (p.isKey() ? 1 : 0) + " "
                + String.format(Locale.ROOT, "%08x", crc.getValue());
    }

    private static List<String> allPackets(AsfFile f) {
        List<String> out = new ArrayList<>();
        for (AsfPacket p; (p = f.next()) != null; ) out.add(packetLine(p));
        return out;
    }

    // ------------------------------------------------------------------
    // Descriptors

    private static int fdOf(FileInputStream in) throws Exception {
        FileDescriptor fd = in.getFD();
        Field f = FileDescriptor.class.getDeclaredField("fd");  // --add-opens java.base/java.io
        f.setAccessible(true);
        return f.getInt(fd);
    }

    private static int openDescriptors() {
        String[] list = new java.io.File("/proc/self/fd").list();
        return list == null ? -1 : list.length;
    }

    // ------------------------------------------------------------------
    // The corpus

    private void corpusFile(Path file) throws Exception {
        String name = file.getFileName().toString();
        Expected e = expected(file);
        if (!e.parses) {
            Exception ex = openFails(() -> new AsfFile(file.toString()));
            check(name + ": a header that does not parse throws AsfException HEADER_DAMAGED (" + ex + ")",
                    isAsfException(ex, AsfException.Kind.HEADER_DAMAGED)
                            && ex.getMessage().contains("the ASF header does not parse"));
            return;
        }
        List<String> byPath;
        try (AsfFile f = new AsfFile(file.toString())) {
            header(name + " (path)", f, e);
            byPath = allPackets(f);
            checkEquals(name + " (path): packets", e.packets, byPath);
            checkEquals(name + " (path): packet count", e.packetCount, byPath.size());
        }
        try (FileInputStream in = new FileInputStream(file.toFile())) {
            FileChannel channel = in.getChannel();
            channel.position(7);  // the class reads from byte 0 whatever the offset
            try (AsfFile f = new AsfFile(fdOf(in))) {
                header(name + " (descriptor)", f, e);
                checkEquals(name + ": descriptor and path give the same packets", byPath, allPackets(f));
            }
            // Still the caller's: open, where it was, and readable.
            checkEquals(name + ": descriptor offset untouched", 7L, channel.position());
            ByteBuffer first = ByteBuffer.allocate(4);
            checkEquals(name + ": descriptor readable after close", 4, channel.read(first, 0));
            checkEquals(name + ": Header Object GUID", 0x75B22630, Integer.reverseBytes(first.getInt(0)));
        }
    }

    private void header(String what, AsfFile f, Expected e) {
        long stated = Long.parseLong(e.file.get("duration"));
        List<Long> times = new ArrayList<>();
        for (String p : e.packets) times.add(Long.parseLong(p.split(" ")[1]));
        if (stated > 0 && "0".equals(e.file.get("broadcast"))) {
            checkEquals(what + ": duration", stated, f.getDurationMs());
            checkEquals(what + ": duration measured", false, f.isDurationMeasured());
        } else {
            // Measured: the end of the last object, at most a frame or block past it.
            long last = Collections.max(times);
            long d = f.getDurationMs();
            check(what + ": measured duration " + d + " from " + last, d >= last && d <= last + 100);
            checkEquals(what + ": duration measured", true, f.isDurationMeasured());
        }
        if (!times.isEmpty()) checkEquals(what + ": start time", times.get(0), f.getStartTimeMs());
        checkEquals(what + ": preroll", Long.parseLong(e.file.get("preroll")), f.getPrerollMs());
        checkEquals(what + ": index offset", Long.parseLong(e.file.get("index_offset")), f.getIndexOffset());
        checkEquals(what + ": packet size", Integer.parseInt(e.file.get("max_packet_size")), f.getPacketSize());
        List<AsfStream> streams = new ArrayList<>(f.getStreams());
        streams.sort((a, b) -> Integer.compare(a.getNumber(), b.getNumber()));
        checkEquals(what + ": stream count", e.streams.size(), streams.size());
        for (int i = 0; i < Math.min(streams.size(), e.streams.size()); i++) {
            Map<String, String> x = e.streams.get(i);
            AsfStream s = streams.get(i);
            String w = what + ": stream " + x.get("id");
            String type = s.isAudio() ? "audio" : s.isVideo() ? "video" : "other";
            // getBitRate is the average bit rate; in these files it is the format's own (bitrate=).
            String tag = String.format(Locale.ROOT, s.isAudio() ? "0x%04x" : "0x%08x", s.getCodecTag());
            checkEquals(w, x.get("id") + " " + x.get("type") + " " + x.get("codec") + " " + x.get("tag") + " "
                            + x.get("channels") + " " + x.get("rate") + " " + x.get("bits") + " " + x.get("bitrate")
                            + " " + x.get("width") + " " + x.get("height"),
                    s.getNumber() + " " + type + " " + s.getCodecId() + " " + tag + " " + s.getChannels() + " "
                            + s.getSampleRate() + " " + s.getBitsPerSample() + " " + s.getBitRate() + " "
                            + s.getWidth() + " " + s.getHeight());
            check(w + ": codec name '" + s.getCodecName() + "'", !s.getCodecName().isEmpty());
        }
        // The Content Description strings are tags under their own names.
        String[][] names = {{"title", "Title"}, {"author", "Author"}, {"copyright", "Copyright"},
            {"description", "Description"}};
        for (String[] n : names) {
            String text = e.meta.get(n[0]);
            if (text == null || text.isEmpty()) continue;
            List<String> values = f.getTags().get(n[1]);
            check(what + ": tag " + n[1] + " holds '" + text + "', has " + values,
                    values != null && values.contains(text));
        }
        if (e.meta.containsKey("title") && !e.meta.get("title").isEmpty()) {
            checkEquals(what + ": getTitle", e.meta.get("title"), f.getTitle());
        }
    }

    // ------------------------------------------------------------------
    // Tags against mutagen

    private void tagFixtures(Path dir) throws Exception {
        int files = 0;
        try (DirectoryStream<Path> d = Files.newDirectoryStream(dir, "*.mutagen.json")) {
            for (Path json : d) {
                String name = json.getFileName().toString();
                Path media = dir.resolve(name.substring(0, name.length() - ".mutagen.json".length()));
                tagFixture(media, json);
                files++;
            }
        }
        check("tag fixtures found", files > 0);
    }

    @SuppressWarnings("unchecked")
    private void tagFixture(Path media, Path json) throws Exception {
        String name = media.getFileName().toString();
        List<Object> entries = (List<Object>) new Json(new String(Files.readAllBytes(json), StandardCharsets.UTF_8)).value();
        Map<String, List<String>> expected = new LinkedHashMap<>();
        String frontSha = null;
        String firstSha = null;
        for (Object o : entries) {
            Map<String, Object> t = (Map<String, Object>) o;
            String type = (String) t.get("type");
            Object value = t.get("value");
            if ("WM/Picture".equals(t.get("name")) && value instanceof Map) {
                Map<String, Object> pic = (Map<String, Object>) value;
                if (firstSha == null) firstSha = (String) pic.get("sha256");
                if (frontSha == null && ((Number) pic.get("picture_type")).intValue() == 3) frontSha = (String) pic.get("sha256");
            }
            if (((Number) t.get("stream")).intValue() != 0 || "bytes".equals(type)) continue;
            String text;
            if ("guid".equals(type)) {
                byte[] b = Base64.getDecoder().decode((String) value);
                text = String.format(Locale.ROOT, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                        b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
            } else {
                text = String.valueOf(value);
            }
            expected.computeIfAbsent((String) t.get("name"), k -> new ArrayList<>()).add(text);
        }
        try (AsfFile f = new AsfFile(media.toString())) {
            // mutagen lists the objects in an order of its own: the values
            // of one name are compared as sets of equal size.
            checkEquals(name + ": tags as mutagen reads them", sortedValues(expected), sortedValues(f.getTags()));
            String want = frontSha != null ? frontSha : firstSha;
            byte[] cover = f.getCover();
            checkEquals(name + ": cover", want, cover == null ? null : sha256(cover));
            // The well-known getters take a value of the first name the file holds.
            wellKnown(name + ": getTitle", expected, f.getTitle(), "Title", "title", "WM/Title");
            wellKnown(name + ": getArtist", expected, f.getArtist(), "Author", "author", "artist", "WM/Author");
            wellKnown(name + ": getAlbum", expected, f.getAlbum(), "WM/AlbumTitle", "album");
            wellKnown(name + ": getAlbumArtist", expected, f.getAlbumArtist(), "WM/AlbumArtist", "album_artist");
            wellKnown(name + ": getGenre", expected, f.getGenre(), "WM/Genre", "genre");
            wellKnown(name + ": getYear", expected, f.getYear(), "WM/Year", "date", "year");
            wellKnown(name + ": getTrack", expected, f.getTrack(), "WM/TrackNumber", "track");
            wellKnown(name + ": getDisc", expected, f.getDisc(), "WM/PartOfSet", "disc");
            wellKnown(name + ": getComposer", expected, f.getComposer(), "WM/Composer", "composer");
            wellKnown(name + ": getComment", expected, f.getComment(), "Description", "description", "comment",
                    "WM/Description");
        }
    }

    private static Map<String, List<String>> sortedValues(Map<String, List<String>> tags) {
        Map<String, List<String>> out = new java.util.TreeMap<>();
        for (Map.Entry<String, List<String>> e : tags.entrySet()) {
            List<String> v = new ArrayList<>(e.getValue());
            Collections.sort(v);
            out.put(e.getKey(), v);
        }
        return out;
    }

    private void wellKnown(String what, Map<String, List<String>> tags, String got, String... names) {
        for (String n : names) {
            List<String> v = tags.get(n);
            if (v == null || v.stream().allMatch(String::isEmpty)) continue;
            check(what + ": '" + got + "' is a value of " + n + " " + v, v.contains(got));
            return;
        }
        checkEquals(what, null, got);
    }

    private static String sha256(byte[] data) throws Exception {
        StringBuilder s = new StringBuilder();
        for (byte b : MessageDigest.getInstance("SHA-256").digest(data)) s.append(String.format(Locale.ROOT, "%02x", b));
        return s.toString();
    }

    // ------------------------------------------------------------------
    // Failures and closing

    // A sparse copy of `source` whose header gains a Metadata Library with
    // one front cover of 3.5 GB (holes): the tags read without it, and
    // getCover throws the documented OutOfMemoryError before reading it.
    private void coverLargerThanAnArray(Path tmp, Path source) throws Exception {
        final long image = 3_500_000_000L;
        byte[] data = Files.readAllBytes(source);
        ByteBuffer in = ByteBuffer.wrap(data).order(java.nio.ByteOrder.LITTLE_ENDIAN);
        int headerSize = (int) in.getLong(16);
        byte[] name = "WM/Picture\0".getBytes(StandardCharsets.UTF_16LE);
        byte[] strings = "image/jpeg\0\0".getBytes(StandardCharsets.UTF_16LE);
        int recordHead = 12 + name.length + 5 + strings.length;
        long library = 24 + 2 + recordHead + image;
        ByteBuffer added = ByteBuffer.allocate(46 + 26 + recordHead).order(java.nio.ByteOrder.LITTLE_ENDIAN);
        added.put(guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365")).putLong(46 + library);  // Header Extension
        added.put(guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365")).putShort((short) 6).putInt((int) library);
        added.put(guid("44231C94-9498-49D1-A141-1D134E457054")).putLong(library).putShort((short) 1);  // Metadata Library
        added.putShort((short) 0).putShort((short) 0).putShort((short) name.length).putShort((short) 1);
        added.putInt((int) (5 + strings.length + image)).put(name);
        added.put((byte) 3).putInt((int) image).put(strings);
        ByteBuffer header = ByteBuffer.wrap(java.util.Arrays.copyOf(data, headerSize)).order(java.nio.ByteOrder.LITTLE_ENDIAN);
        header.putLong(16, headerSize + added.capacity() + image);
        header.putInt(24, header.getInt(24) + 1);
        Path path = tmp.resolve("huge-cover.wma");
        try (FileChannel out = FileChannel.open(path, java.nio.file.StandardOpenOption.CREATE_NEW,
                java.nio.file.StandardOpenOption.WRITE)) {
            out.write(ByteBuffer.wrap(header.array()));
            out.write(ByteBuffer.wrap(added.array()));
            out.write(ByteBuffer.wrap(data, headerSize, data.length - headerSize), headerSize + added.capacity() + image);
        }
        try (AsfFile f = new AsfFile(path.toString())) {
            checkEquals("huge cover: the tags read", false, f.getTags().containsKey("WM/Picture"));
            String error = null;
            try {
                f.getCover();
            } catch (OutOfMemoryError e) {
                error = e.getMessage();
            }
            checkEquals("huge cover: OutOfMemoryError", "the cover is 3500000000 bytes, more than a Java array holds", error);
        }
        Files.delete(path);
    }

    // A GUID in its text form as stored (the first three fields little-endian).
    private static byte[] guid(String text) {
        String hex = text.replace("-", "");
        byte[] b = new byte[16];
        for (int i = 0; i < 16; ++i) b[i] = (byte) Integer.parseInt(hex.substring(2 * i, 2 * i + 2), 16);
        byte[] out = b.clone();
        int[] order = {3, 2, 1, 0, 5, 4, 7, 6};
        for (int i = 0; i < 8; ++i) out[i] = b[order[i]];
        return out;
    }

    private void failures(Path tmp, Path sample) throws Exception {
        byte[] bytes = Files.readAllBytes(sample);
        Path text = tmp.resolve("text.asf");
        Files.write(text, "hello, not a media file at all\n".getBytes(StandardCharsets.US_ASCII));
        Path cut = tmp.resolve("cut.asf");
        Files.write(cut, java.util.Arrays.copyOf(bytes, 600));
        Path missing = tmp.resolve("missing.asf");
        Object[][] cases = {
            {missing.toString(), "cannot open '" + missing + "': No such file or directory", AsfException.Kind.CANNOT_OPEN},
            {tmp.toString(), "cannot open '" + tmp + "': Is a directory", AsfException.Kind.CANNOT_OPEN},
            {text.toString(), "'" + text + "' is not an ASF file", AsfException.Kind.NOT_ASF},
            {cut.toString(), "'" + cut + "': the ASF header does not parse", AsfException.Kind.HEADER_DAMAGED},
        };
        for (Object[] c : cases) {
            Exception e = openFails(() -> new AsfFile((String) c[0]));
            check(c[0] + ": AsfException " + c[2] + " starting '" + c[1] + "', got " + e, isAsfException(e, c[2])
                    && e.getMessage().startsWith((String) c[1]));
        }
        try (FileInputStream in = new FileInputStream(text.toFile())) {
            int fd = fdOf(in);
            Exception e = openFails(() -> new AsfFile(fd));
            check("text file by descriptor: " + e, isAsfException(e, AsfException.Kind.NOT_ASF)
                    && e.getMessage().startsWith("descriptor " + fd + " is not an ASF file"));
        }
        Exception bad = openFails(() -> new AsfFile(-1));
        check("descriptor -1: " + bad, isAsfException(bad, AsfException.Kind.CANNOT_OPEN)
                && bad.getMessage().equals("cannot read descriptor -1: Bad file descriptor"));
        check("a null path", openFails(() -> new AsfFile((String) null)) instanceof NullPointerException);
        // A name beyond U+FFFF reaches the file system as UTF-8, and comes
        // back in the message unchanged.
        Path emoji = tmp.resolve("t\uD83C\uDFB5.asf");
        Exception missingEmoji = openFails(() -> new AsfFile(emoji.toString()));
        check("emoji name: " + missingEmoji, missingEmoji instanceof IOException
                && missingEmoji.getMessage().equals("cannot open '" + emoji + "': No such file or directory"));
        Files.copy(sample, emoji);
        try (AsfFile f = new AsfFile(emoji.toString())) {
            checkEquals("emoji name opens", 2000L, f.getDurationMs());
        }
    }

    private static boolean isAsfException(Exception e, Object kind) {
        return e instanceof AsfException && ((AsfException) e).getKind() == kind;
    }

    // The exception opening throws; null when it opened (it is closed again).
    private static Exception openFails(Callable<AsfFile> open) {
        try {
            open.call().close();
            return null;
        } catch (Exception e) {
            return e;
        }
    }

    private interface Use {
        void run(AsfFile f) throws Exception;
    }

    private void useAfterClose(Path sample) throws Exception {
        AsfFile f = new AsfFile(sample.toString());
        f.close();
        f.close();  // harmless
        check("close twice", true);
        Map<String, Use> uses = new LinkedHashMap<>();
        uses.put("getDurationMs", AsfFile::getDurationMs);
        uses.put("getPrerollMs", AsfFile::getPrerollMs);
        uses.put("getIndexOffset", AsfFile::getIndexOffset);
        uses.put("getStreams", AsfFile::getStreams);
        uses.put("getTags", AsfFile::getTags);
        uses.put("getTitle", AsfFile::getTitle);
        uses.put("getTrack", AsfFile::getTrack);
        uses.put("getCover", AsfFile::getCover);
        uses.put("next", AsfFile::next);
        uses.put("seekTo", g -> g.seekTo(0));
        for (Map.Entry<String, Use> u : uses.entrySet()) {
            try {
                u.getValue().run(f);
                check(u.getKey() + " after close throws", false);
            } catch (IllegalStateException e) {
                check(u.getKey() + " after close", true);
            }
        }
    }

    // ------------------------------------------------------------------
    // Seeking, every stream both ways: the first object of the stream that
    // the reader gives is the key object nearest the time on that side;
    // backward before the first key object it is the first one (a late
    // start), forward past the last there is none. Stream 0 is the default.

    private void seeking(List<Path> files) throws Exception {
        for (Path file : files) {
            if (!expected(file).parses) continue;
            String name = file.getFileName().toString();
            try (AsfFile f = new AsfFile(file.toString())) {
                Map<Integer, List<Long>> keys = new LinkedHashMap<>();  // pts of every key object, by stream
                for (AsfStream s : f.getStreams()) keys.put(s.getNumber(), new ArrayList<>());
                for (AsfPacket p; (p = f.next()) != null; ) {
                    if (p.isKey() || isAudio(f, p.getStream())) keys.get(p.getStream()).add(p.getPtsMs());
                }
                int fallback = defaultStream(f.getStreams());
                for (int stream : new ArrayList<>(keys.keySet())) {
                    if (stream == fallback) keys.put(0, keys.get(stream));
                }
                for (Map.Entry<Integer, List<Long>> k : keys.entrySet()) {
                    int stream = k.getKey() == 0 ? fallback : k.getKey();
                    List<Long> pts = k.getValue();
                    if (pts.isEmpty()) continue;
                    long last = pts.get(pts.size() - 1);
                    for (long ms : new long[] {Long.MIN_VALUE, -5000, 0, last / 3, last / 2, last, last + 10000}) {
                        long back = pts.get(0);
                        long ahead = -1;
                        for (long t : pts) {
                            if (t <= Math.max(ms, 0)) back = Math.max(back, t);
                            if (t >= Math.max(ms, 0) && ahead < 0) ahead = t;
                        }
                        long[][] cases = {{AsfFile.SEEK_TO_PREVIOUS_SYNC, back}, {AsfFile.SEEK_TO_NEXT_SYNC, ahead}};
                        for (long[] c : cases) {
                            String what = name + ": seekTo(" + ms + ", " + c[0] + ", " + k.getKey() + ")";
                            boolean found = k.getKey() == 0 && c[0] == AsfFile.SEEK_TO_PREVIOUS_SYNC
                                    ? f.seekTo(ms) : f.seekTo(ms, (int) c[0], k.getKey());
                            checkEquals(what + " found", c[1] >= 0, found);
                            if (!found) continue;
                            AsfPacket p;
                            while ((p = f.next()) != null && p.getStream() != stream) {
                                // objects of other streams may come first
                            }
                            checkEquals(what + " lands on the key object", c[1], p == null ? null : p.getPtsMs());
                        }
                    }
                }
                for (int[] bad : new int[][] {{2, 0}, {-1, 0}, {0, 999}}) {
                    try {
                        f.seekTo(0, bad[0], bad[1]);
                        check(name + ": seekTo(0, " + bad[0] + ", " + bad[1] + ") throws", false);
                    } catch (IllegalArgumentException e) {
                        check(name + ": seekTo(0, " + bad[0] + ", " + bad[1] + ") throws", true);
                    }
                }
            }
        }
    }

    private static int defaultStream(List<? extends AsfStream> streams) {
        for (AsfStream s : streams) {
            if (s.isVideo()) return s.getNumber();
        }
        for (AsfStream s : streams) {
            if (s.isAudio()) return s.getNumber();
        }
        return -1;
    }

    private static boolean isAudio(AsfFile f, int number) {
        for (AsfStream s : f.getStreams()) {
            if (s.getNumber() == number) return s.isAudio();
        }
        return false;
    }

    // ------------------------------------------------------------------
    // Long runs

    private static long usedHeap() {
        Runtime r = Runtime.getRuntime();
        for (int i = 0; i < 3; i++) System.gc();
        return r.totalMemory() - r.freeMemory();
    }

    private static long residentKb() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        return -1;
    }

    private void longReadKeepsHeapAndDescriptors(Path sample) throws Exception {
        final int total = 100_000;
        int fds = openDescriptors();
        long heap = 0;
        long rss = 0;
        int read = 0;
        try (AsfFile f = new AsfFile(sample.toString())) {
            while (read < total) {
                AsfPacket p = f.next();
                if (p == null) {
                    f.seekTo(0);  // round again
                    continue;
                }
                if (++read == total / 10) {
                    heap = usedHeap();
                    rss = residentKb();
                }
            }
        }
        long heapGrowth = usedHeap() - heap;
        long rssGrowthKb = residentKb() - rss;
        check("100,000 packets read", read == total);
        check("Java heap stable over 90,000 packets (grew " + heapGrowth + " bytes)", heapGrowth < 8L << 20);
        // The heap is committed in full from the start (-Xms = -Xmx,
        // AlwaysPreTouch), so what grows is native: the JIT and the
        // collector take some MiB; an object's bytes lost per packet would
        // be hundreds.
        long slackKb = Long.getLong("asfkit.rssSlackMiB", 64L) << 10;
        check("resident size stable over 90,000 packets (grew " + rssGrowthKb + " KiB)", rssGrowthKb < slackKb);
        // Opening and closing many times leaves no descriptor and no native block behind.
        for (int i = 0; i < 2000; i++) {
            try (AsfFile f = new AsfFile(sample.toString())) {
                f.next();
            }
        }
        try (FileInputStream in = new FileInputStream(sample.toFile())) {
            int fd = fdOf(in);
            for (int i = 0; i < 2000; i++) {
                try (AsfFile f = new AsfFile(fd)) {
                    f.next();
                }
            }
        }
        checkEquals("descriptors open after the runs", fds, openDescriptors());
    }

    private void threads(List<Path> files) throws Exception {
        List<Path> readable = new ArrayList<>();
        Map<Path, List<String>> reference = new LinkedHashMap<>();
        for (Path p : files) {
            if (!expected(p).parses) continue;
            readable.add(p);
            try (AsfFile f = new AsfFile(p.toString())) {
                reference.put(p, allPackets(f));
            }
        }
        ExecutorService pool = Executors.newFixedThreadPool(8);
        try {
            List<Future<String>> results = new ArrayList<>();
            for (int t = 0; t < 8; t++) {
                final int id = t;
                Callable<String> job = () -> {
                    for (int round = 0; round < 5; round++) {
                        Path p = readable.get((id + round) % readable.size());
                        try (AsfFile f = new AsfFile(p.toString())) {
                            if (!reference.get(p).equals(allPackets(f))) return p + " differs in thread " + id;
                        }
                    }
                    return "";
                };
                results.add(pool.submit(job));
            }
            for (Future<String> r : results) {
                String problem = r.get();
                check("thread: " + problem, problem.isEmpty());
            }
        } finally {
            pool.shutdown();
        }
    }
}
