package com.quarvilon.talbenix;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.RandomAccessFile;
import java.lang.management.ManagementFactory;
import java.nio.ByteBuffer;
import java.nio.ReadOnlyBufferException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.Collections;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.atomic.AtomicReference;
import java.util.zip.CRC32;

/**
 * What a player and a media scanner read through AsfFile, from a real JVM:
 * every file's stream formats against the tool (the C side) and ffprobe,
 * then decoded by libavcodec configured only from Java's answers; samples
 * through readSample against next(), with no allocation per sample; the
 * start time and seeking on a late-starting file; pictures, chapters, the
 * codec list and every tag against the tool; damage and completeness; and
 * close() from another thread ending a long read within a packet.
 * Arguments: the corpus directory, the facts fixtures, the tag fixtures,
 * the tool. -Dasfkit.avdecode=1 when the decoder helper was built.
 */
public final class AsfReadTest extends Checks {
    private final Path tool;

    private AsfReadTest(Path tool) { this.tool = tool; }

    public static void main(String[] args) throws Exception {
        Path corpus = Paths.get(args[0]);
        Path facts = Paths.get(args[1]);
        Path tags = Paths.get(args[2]);
        AsfReadTest t = new AsfReadTest(Paths.get(args[3]));
        Path tmp = Files.createTempDirectory("asfkit-asfread");
        try {
            List<Path> files = new ArrayList<>();
            for (Path p : mediaFiles(corpus)) {
                if (parses(p)) files.add(p);
            }
            files.addAll(mediaFiles(facts));
            t.check("media files found", files.size() > 8);
            files.addAll(t.madeFiles(tmp));
            boolean ffprobe = t.toolRuns("ffprobe", "-version");
            if (!ffprobe) System.out.println("SKIPPED: the stream formats against ffprobe (ffprobe not found)");
            for (Path f : files) t.formats(f, ffprobe);
            t.mimeTable();
            t.formatMapIsAMap();
            for (Path f : files) t.zeroedDurations(f, tmp);
            if (AvDecoder.available()) {
                for (Path f : files) t.decode(f);
            } else {
                System.out.println("SKIPPED: decoding with libavcodec (the helper needs libavcodec-dev at build time)");
            }
            for (Path f : files) t.samples(f);
            t.noAllocationPerSample(corpus.resolve("ff_wmv2_wmav2.asf"));
            t.lateStart(facts.resolve("ff_late_start.wma"));
            t.lists(facts.resolve("ff_chapters.wma"));
            t.tags(tags.resolve("mutagen_tags.wma"));
            t.tags(tags.resolve("ff_tags.wma"));
            t.damage(tmp, corpus.resolve("ff_mp43_pcm8k_meta_p512.asf"));
            t.cancellation(tmp, corpus.resolve("ff_mp43_pcm8k_meta_p512.asf"));
        } finally {
            deleteTree(tmp);
        }
        System.out.println("java_asfread: " + t.passed + " passed, " + t.failed + " failed");
        System.exit(t.failed == 0 ? 0 : 1);
    }

    private static List<Path> mediaFiles(Path dir) throws IOException {
        List<Path> out = new ArrayList<>();
        try (DirectoryStream<Path> d = Files.newDirectoryStream(dir, "*.{asf,wma,wmv}")) {
            for (Path p : d) out.add(p);
        }
        Collections.sort(out);
        return out;
    }

    // Corpus files whose header does not parse have no formats to read.
    private static boolean parses(Path file) throws IOException {
        Path expected = Paths.get(file + ".expected");
        if (!Files.exists(expected)) return true;
        for (String line : Files.readAllLines(expected, StandardCharsets.UTF_8)) {
            if (line.startsWith("header ")) return line.contains("result=0");
        }
        return true;
    }

    // Codecs the corpus lacks, written by ffmpeg into ASF for the format and
    // decode checks (extra data of their own: ADPCM's coefficients and block
    // sizes, H.264's parameter sets, AAC's configuration); none when ffmpeg
    // is missing.
    private static final String[] MADE_AUDIO = {"wmav1", "adpcm_ms", "adpcm_ima_wav", "pcm_alaw", "pcm_mulaw", "pcm_u8",
        "mp2", "ac3", "aac", "flac", "pcm_f32le", "pcm_s24le", "adpcm_g726", "gsm_ms"};
    private static final String[] MADE_VIDEO = {"msmpeg4v2", "libx264", "h263", "mjpeg", "flv1", "libvpx"};

    private List<Path> madeFiles(Path tmp) throws Exception {
        List<Path> out = new ArrayList<>();
        if (!toolRuns("ffmpeg", "-version")) {
            System.out.println("SKIPPED: files of more codecs (ffmpeg not found)");
            return out;
        }
        for (String c : MADE_AUDIO) {
            Path f = tmp.resolve("made_" + c + ".asf");
            // The telephone codecs take 8 kHz only.
            int rate = c.equals("adpcm_g726") || c.equals("gsm_ms") ? 8000 : 22050;
            if (runs("ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + rate,
                    "-t", "0.5", "-c:a", c, f.toString())) out.add(f);
            else System.out.println("NOTE: ffmpeg wrote no " + c + " file");
        }
        for (String c : MADE_VIDEO) {
            Path f = tmp.resolve("made_" + c + ".asf");
            if (runs("ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=s=176x144:r=10", "-t", "0.5",
                    "-pix_fmt", "yuv420p", "-c:v", c, f.toString())) out.add(f);
            else System.out.println("NOTE: ffmpeg wrote no " + c + " file");
        }
        return out;
    }

    private static boolean runs(String... command) {
        try {
            Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
            p.getInputStream().readAllBytes();
            return p.waitFor() == 0;
        } catch (IOException | InterruptedException e) {
            return false;
        }
    }

    private static String output(String... command) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(command).start();
        byte[] out = p.getInputStream().readAllBytes();
        p.waitFor();
        return new String(out, StandardCharsets.UTF_8);
    }

    @SuppressWarnings("unchecked")
    private Map<String, Object> toolJson(String command, Path file, String... more) throws Exception {
        List<String> cmd = new ArrayList<>(Arrays.asList(tool.toString(), command, file.toString(), "--json"));
        cmd.addAll(Arrays.asList(more));
        return (Map<String, Object>) new Json(output(cmd.toArray(new String[0]))).value();
    }

    // ffprobe -of flat: stream N's key=value lines ("streams.stream.N.key=value").
    private static List<Map<String, String>> ffprobeStreams(Path file) throws Exception {
        String flat = output("ffprobe", "-v", "error", "-show_streams", "-show_data", "-of", "flat", file.toString());
        List<Map<String, String>> streams = new ArrayList<>();
        for (String line : flat.split("\n")) {
            if (!line.startsWith("streams.stream.")) continue;
            String rest = line.substring("streams.stream.".length());
            int dot = rest.indexOf('.');
            int eq = rest.indexOf('=');
            if (dot < 0 || eq < dot) continue;
            int index = Integer.parseInt(rest.substring(0, dot));
            while (streams.size() <= index) streams.add(new HashMap<>());
            String value = rest.substring(eq + 1);
            if (value.startsWith("\"") && value.endsWith("\"")) value = value.substring(1, value.length() - 1);
            streams.get(index).put(rest.substring(dot + 1, eq), value.replace("\\n", "\n"));
        }
        return streams;
    }

    // The bytes of ffprobe's hex dump ("00000000: 78c3 b480    x...").
    private static byte[] hexDump(String dump) {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        for (String line : dump.split("\n")) {
            int colon = line.indexOf(": ");
            if (colon < 0) continue;
            String hex = line.substring(colon + 2);
            int end = hex.indexOf("  ");
            if (end >= 0) hex = hex.substring(0, end);
            hex = hex.replace(" ", "");
            for (int i = 0; i + 1 < hex.length(); i += 2) out.write(Integer.parseInt(hex.substring(i, i + 2), 16));
        }
        return out.toByteArray();
    }

    // A number of the tool's JSON; tags come as "0x0001".
    private static long number(Object json) {
        if (json instanceof String) return Long.decode((String) json);
        return json == null ? 0 : ((Number) json).longValue();
    }

    // ------------------------------------------------------------------
    // Stream formats: Java's answers against the tool and ffprobe, and the
    // format map against the answers (and every sample against its
    // max-input-size).

    @SuppressWarnings("unchecked")
    private void formats(Path file, boolean ffprobe) throws Exception {
        String name = file.getFileName().toString();
        Map<String, Object> info = toolJson("info", file);
        List<Object> toolStreams = (List<Object>) info.get("streams");
        List<Map<String, String>> probe = ffprobe ? ffprobeStreams(file) : null;
        try (AsfFile f = new AsfFile(file.toString())) {
            checkEquals(name + ": duration as the tool's", number(info.get("duration_ms")), f.getDurationMs());
            checkEquals(name + ": measured as the tool's", info.get("duration_measured"), f.isDurationMeasured());
            checkEquals(name + ": start as the tool's", number(info.get("start_ms")), f.getStartTimeMs());
            List<AsfFile.Stream> streams = f.getStreams();
            checkEquals(name + ": streams", toolStreams.size(), streams.size());
            Map<Integer, Integer> largest = new HashMap<>();
            ByteBuffer buf = ByteBuffer.allocateDirect(1 << 22);
            while (f.readSample(buf) >= 0) largest.merge(f.getSampleStream(), buf.remaining(), Math::max);
            for (int i = 0; i < streams.size() && i < toolStreams.size(); i++) {
                AsfStream s = streams.get(i);
                Map<String, Object> c = (Map<String, Object>) toolStreams.get(i);
                String what = name + " stream " + s.getNumber();
                checkEquals(what + ": number", number(c.get("stream")), (long) s.getNumber());
                checkEquals(what + ": tag", c.get("tag"), String.format(Locale.ROOT, s.isAudio() ? "0x%04x" : "0x%08x",
                        s.getCodecTag()));
                checkEquals(what + ": channels", number(c.get("channels")), (long) s.getChannels());
                checkEquals(what + ": sample rate", number(c.get("sample_rate_hz")), (long) s.getSampleRate());
                checkEquals(what + ": bits", number(c.get("bits")), (long) s.getBitsPerSample());
                checkEquals(what + ": block align", number(c.get("block_align_bytes")), (long) s.getBlockAlign());
                checkEquals(what + ": bit rate", number(c.get("bit_rate_bps")), (long) s.getBitRate());
                checkEquals(what + ": frame duration", number(c.get("frame_duration_100ns")), s.getFrameDuration());
                checkEquals(what + ": sub-format", number(c.get("sub_format_tag")), (long) s.getSubFormatTag());
                // The tool counts the extensible part as extra data; a decoder does not.
                long extra = number(c.get("extradata_size_bytes"));
                if (s.isAudio() && s.getCodecTag() == 0xFFFE) extra -= 22;
                checkEquals(what + ": extradata size", extra, (long) s.getExtraData().length);
                if (probe != null && i < probe.size()) {
                    Map<String, String> p = probe.get(i);
                    byte[] want = p.containsKey("extradata") ? hexDump(p.get("extradata")) : new byte[0];
                    check(what + ": extradata as ffprobe's " + Arrays.toString(want) + ", got "
                            + Arrays.toString(s.getExtraData()), Arrays.equals(want, s.getExtraData()));
                    // ffprobe names an extensible format by its sub-format's tag.
                    long tag = s.getCodecTag() == 0xFFFE && s.isAudio() ? s.getSubFormatTag() : s.getCodecTag();
                    checkEquals(what + ": tag as ffprobe's", Long.decode(p.get("codec_tag")), tag);
                    if (s.isAudio()) {
                        checkEquals(what + ": rate as ffprobe's", p.get("sample_rate"), "" + s.getSampleRate());
                        checkEquals(what + ": channels as ffprobe's", p.get("channels"), "" + s.getChannels());
                        // ffprobe's bit rate: the format's own, else the stream's declared one.
                        // (From the bitstream when the container states none.)
                        String rate = p.get("bit_rate");
                        if (!"N/A".equals(rate) && s.getAverageBytesPerSecond() + s.getBitRate() > 0) {
                            check(what + ": bit rate " + rate + " as ffprobe's, byte rate "
                                    + s.getAverageBytesPerSecond() + ", bit rate " + s.getBitRate(),
                                    rate.equals("" + 8L * s.getAverageBytesPerSecond())
                                            || rate.equals("" + s.getBitRate()));
                        }
                    } else {
                        checkEquals(what + ": width as ffprobe's", p.get("width"), "" + s.getWidth());
                        checkEquals(what + ": height as ffprobe's", p.get("height"), "" + Math.abs(s.getHeight()));
                    }
                }
                Map<String, Object> m = s.getFormat();
                checkEquals(what + ": mime", s.getMimeType(), m.get("mime"));
                // A codec the library names has a type of the table, not the fallback.
                String mime = s.getMimeType();
                check(what + ": a MIME type", mime != null && mime.matches("(audio|video)/[A-Za-z0-9.+-]+"));
                if (!s.getCodecName().isEmpty() && !s.getCodecName().startsWith("WAVE extensible")) {
                    check(what + ": " + s.getCodecName() + " has a type of its own, not " + mime, !mime.contains("/x-asf-"));
                }
                checkEquals(what + ": asf-codec-tag", (int) s.getCodecTag(), m.get("asf-codec-tag"));
                if (s.isAudio()) {
                    checkEquals(what + ": block-align", s.getBlockAlign() > 0 ? s.getBlockAlign() : null, m.get("block-align"));
                    check(what + ": audio/raw has a pcm-encoding", !"audio/raw".equals(mime) || m.containsKey("pcm-encoding"));
                } else {
                    checkEquals(what + ": asf-fourcc", StreamFormats.fourccText(s.getCodecTag()), m.get("asf-fourcc"));
                }
                if (s.isAudio()) {
                    checkEquals(what + ": sample-rate", s.getSampleRate(), m.get("sample-rate"));
                    checkEquals(what + ": channel-count", s.getChannels(), m.get("channel-count"));
                    if (s.getAverageBytesPerSecond() > 0) {
                        checkEquals(what + ": bitrate", 8 * s.getAverageBytesPerSecond(), m.get("bitrate"));
                    }
                } else {
                    checkEquals(what + ": width", s.getWidth(), m.get("width"));
                    checkEquals(what + ": height", Math.abs(s.getHeight()), m.get("height"));
                }
                ByteBuffer csd = (ByteBuffer) m.get("csd-0");
                byte[] csdBytes = new byte[csd == null ? 0 : csd.remaining()];
                if (csd != null) csd.duplicate().get(csdBytes);
                check(what + ": csd-0 is the extradata", Arrays.equals(s.getExtraData(), csdBytes));
                checkEquals(what + ": durationUs", f.getDurationMs() > 0 ? f.getDurationMs() * 1000 : null,
                        m.get("durationUs"));
                int maxInput = (Integer) m.get("max-input-size");
                int biggest = largest.getOrDefault(s.getNumber(), 0);
                check(what + ": max-input-size " + maxInput + " holds the largest sample " + biggest, maxInput >= biggest);
                for (Object v : m.values()) {
                    check(what + ": a MediaFormat value type " + v.getClass(), v instanceof Integer || v instanceof Long
                            || v instanceof Float || v instanceof String || v instanceof ByteBuffer);
                }
            }
        }
    }

    // ------------------------------------------------------------------
    // One measured duration: with the File Properties' play and send
    // durations zeroed, `info --measure`, getDurationMs (the library's
    // asf_play_duration) and the play duration `repair` would write (its
    // preroll taken off) are one figure, measured from the data.

    private static final byte[] FILE_PROPERTIES = {
        (byte) 0xA1, (byte) 0xDC, (byte) 0xAB, (byte) 0x8C, 0x47, (byte) 0xA9, (byte) 0xCF, 0x11,
        (byte) 0x8E, (byte) 0xE4, 0x00, (byte) 0xC0, 0x0C, 0x20, 0x53, 0x65};

    private void zeroedDurations(Path file, Path tmp) throws Exception {
        byte[] bytes = Files.readAllBytes(file);
        int at = -1;
        for (int i = 0; at < 0 && i + 80 <= Math.min(bytes.length, 1 << 16); i++) {
            if (Arrays.equals(Arrays.copyOfRange(bytes, i, i + 16), FILE_PROPERTIES)) at = i;
        }
        String name = file.getFileName() + " with its durations zeroed";
        if (at < 0) {
            check(name + ": a File Properties Object", false);
            return;
        }
        Arrays.fill(bytes, at + 64, at + 80, (byte) 0);  // Play Duration, Send Duration
        Path zeroed = tmp.resolve("zeroed-" + file.getFileName());
        Files.write(zeroed, bytes);
        Map<String, Object> info = toolJson("info", zeroed, "--measure");
        Map<String, Object> repair = toolJson("repair", zeroed, "--dry-run");
        try (AsfFile f = new AsfFile(zeroed.toString())) {
            long measured = f.getDurationMs();
            check(name + ": measured", f.isDurationMeasured() && measured > 0);
            checkEquals(name + ": info --measure", number(info.get("duration_ms")), measured);
            Object play = repair.get("play_duration_ms");
            check(name + ": repair measures a duration", play != null);
            if (play != null) checkEquals(name + ": repair", number(play) - f.getPrerollMs(), measured);
        }
    }

    // The format map (FormatMap: two arrays, no hash table) does what a
    // LinkedHashMap does: the same operations on both leave the same keys
    // in the same order, values, sizes and answers; iterators remove and
    // entries write through; equals and hashCode agree across the two.
    private void formatMapIsAMap() {
        FormatMap f = new FormatMap();
        Map<String, Object> want = new LinkedHashMap<>();
        String[] ops = {"put a 1", "put b 2", "put c 3", "put b 20", "remove a", "put a 4", "put null 5",
            "remove nope", "iterremove c", "set b 21", "put d 6", "remove null", "putmany 40", "iterremove k7",
            "clear -", "put z 9"};
        for (String op : ops) {
            String[] w = op.split(" ");
            String key = "null".equals(w[1]) ? null : w[1];
            Object got = null;
            Object expected = null;
            switch (w[0]) {
            case "put":
                got = f.put(key, Integer.valueOf(w[2]));
                expected = want.put(key, Integer.valueOf(w[2]));
                break;
            case "remove":
                got = f.remove(key);
                expected = want.remove(key);
                break;
            case "iterremove":
            case "set":
                for (Map<String, Object> m : Arrays.<Map<String, Object>>asList(f, want)) {
                    for (java.util.Iterator<Map.Entry<String, Object>> it = m.entrySet().iterator(); it.hasNext(); ) {
                        Map.Entry<String, Object> e = it.next();
                        if (!key.equals(e.getKey())) continue;
                        if (w[0].equals("set")) e.setValue(Integer.valueOf(w[2]));
                        else it.remove();
                    }
                }
                break;
            case "putmany":
                for (int k = 0; k < Integer.parseInt(w[1]); k++) {
                    f.put("k" + k, k);
                    want.put("k" + k, k);
                }
                break;
            default:
                f.clear();
                want.clear();
                break;
            }
            String what = "format map after " + op;
            checkEquals(what + ": the answer", expected, got);
            checkEquals(what + ": keys in order", new ArrayList<>(want.keySet()), new ArrayList<>(f.keySet()));
            checkEquals(what + ": values", new ArrayList<>(want.values()), new ArrayList<>(f.values()));
            check(what + ": equal both ways, one hash", f.equals(want) && want.equals(f) && f.hashCode() == want.hashCode());
            checkEquals(what + ": containsKey", want.containsKey(key), f.containsKey(key));
            checkEquals(what + ": get", want.get(key), f.get(key));
        }
        boolean threw = false;
        try {
            for (String k : f.keySet()) f.put(k + "x", 1);
        } catch (java.util.ConcurrentModificationException e) {
            threw = true;
        }
        check("format map: a put while iterating is reported", threw);
    }

    // ------------------------------------------------------------------
    // The MIME table: codecs that need different decoders have different
    // types, the tags of one decoder share one, a tag no row knows falls
    // back to a type of its own.

    private void mimeTable() {
        Object[][] audio = {
            {0x0160, "audio/x-ms-wma-v1"}, {0x0161, "audio/x-ms-wma"}, {0x0162, "audio/x-ms-wma-pro"},
            {0x0163, "audio/x-ms-wma-lossless"}, {0x000A, "audio/x-ms-wma-voice"},
            {0x0002, "audio/x-adpcm-ms"}, {0x0011, "audio/x-adpcm-dvi-ima"}, {0x0045, "audio/g726"},
            {0x0064, "audio/g726"}, {0x0055, "audio/mpeg"}, {0x0050, "audio/mpeg-L2"}, {0xF1AC, "audio/flac"},
            {0x0006, "audio/g711-alaw"}, {0x0007, "audio/g711-mlaw"}, {0x00FF, "audio/mp4a-latm"},
            {0x1610, "audio/mp4a-latm"}, {0x0092, "audio/ac3"}, {0x2000, "audio/ac3"}, {0x0031, "audio/gsm"},
            {0x1234, null},
        };
        for (Object[] row : audio) {
            checkEquals(String.format(Locale.ROOT, "audio tag 0x%04x", (Integer) row[0]), row[1],
                    StreamFormats.audioMime((Integer) row[0]));
        }
        Object[][] video = {
            {"WMV1", "video/x-ms-wmv-v1"}, {"WMV2", "video/x-ms-wmv-v2"}, {"WMV3", "video/x-ms-wmv"},
            {"wmv3", "video/x-ms-wmv"}, {"WVC1", "video/wvc1"}, {"WMVA", "video/wvc1"},
            {"MPG4", "video/x-msmpeg4v1"}, {"MP42", "video/x-msmpeg4v2"}, {"MP43", "video/x-msmpeg4v3"},
            {"DIV3", "video/x-msmpeg4v3"}, {"XVID", "video/mp4v-es"}, {"FMP4", "video/mp4v-es"},
            {"H263", "video/3gpp"}, {"I263", "video/x-intel-h263"}, {"FLV1", "video/x-sorenson-spark"},
            {"H264", "video/avc"}, {"MPG1", "video/mpeg"}, {"MPG2", "video/mpeg2"}, {"VP6F", "video/x-vnd.on2.vp6f"},
            {"VP62", "video/x-vnd.on2.vp6"}, {"QQQQ", null},
        };
        for (Object[] row : video) {
            String cc = (String) row[0];
            long fourcc = 0;
            for (int i = 3; i >= 0; i--) fourcc = fourcc << 8 | cc.charAt(i);
            checkEquals("FourCC " + cc, row[1], StreamFormats.videoMime(fourcc));
        }
    }

    // ------------------------------------------------------------------
    // Decoding: each stream's libavcodec decoder configured from Java's
    // answers decodes every sample without an error.

    private void decode(Path file) throws Exception {
        String name = file.getFileName().toString();
        try (AsfFile f = new AsfFile(file.toString())) {
            Map<Integer, AvDecoder> decoders = new LinkedHashMap<>();
            for (AsfStream s : f.getStreams()) {
                AvDecoder d = AvDecoder.forStream(s);
                if (d != null) {
                    decoders.put(s.getNumber(), d);
                } else if (s.isAudio()) {
                    check(name + " stream " + s.getNumber() + ": a decoder for audio " + s, false);
                } else {
                    System.out.println("NOTE " + name + " stream " + s.getNumber() + ": libavcodec has no decoder for " + s);
                }
            }
            Map<Integer, Integer> samples = new HashMap<>();
            ByteBuffer buf = ByteBuffer.allocateDirect(1 << 22);
            try {
                for (int size; (size = f.readSample(buf)) >= 0; buf.clear()) {
                    AvDecoder d = decoders.get(f.getSampleStream());
                    if (d == null) continue;
                    d.decode(buf, buf.position(), size, f.getSampleTimeMs(), f.isSampleKey());
                    samples.merge(f.getSampleStream(), 1, Integer::sum);
                }
                for (Map.Entry<Integer, AvDecoder> e : decoders.entrySet()) {
                    AvDecoder d = e.getValue();
                    d.flush();
                    String what = name + " stream " + e.getKey() + " (" + d.name() + ", "
                            + samples.getOrDefault(e.getKey(), 0) + " samples)";
                    checkEquals(what + ": decoder errors (" + d.lastError() + ")", 0L, d.errors());
                    check(what + ": frames decoded", d.frames() > 0);
                    System.out.println("decoded " + what + ": " + d.frames() + " frames");
                }
            } finally {
                for (AvDecoder d : decoders.values()) d.close();
            }
        }
    }

    // ------------------------------------------------------------------
    // readSample against next(): the same objects, the buffer's position
    // and limit as MediaExtractor leaves them, into direct and heap
    // buffers; a buffer too small keeps the sample; the end says -1.

    private static String line(int stream, long pts, boolean key, ByteBuffer data) {
        CRC32 crc = new CRC32();
        crc.update(data.duplicate());
        return stream + " " + pts + " " + data.remaining() + " " + (key ? 1 : 0) + " "
                + String.format(Locale.ROOT, "%08x", crc.getValue());
    }

    private void samples(Path file) throws Exception {
        String name = file.getFileName().toString();
        List<String> byNext = new ArrayList<>();
        try (AsfFile f = new AsfFile(file.toString())) {
            for (AsfPacket p; (p = f.next()) != null; ) {
                byNext.add(line(p.getStream(), p.getPtsMs(), p.isKey(), ByteBuffer.wrap(p.getData())));
            }
        }
        for (boolean direct : new boolean[] {true, false}) {
            String what = name + (direct ? " (direct)" : " (heap)");
            List<String> got = new ArrayList<>();
            try (AsfFile f = new AsfFile(file.toString())) {
                checkEquals(what + ": no sample before the first read", -1, f.getSampleStream());
                ByteBuffer buf = direct ? ByteBuffer.allocateDirect(1 << 22) : ByteBuffer.allocate(1 << 22);
                long lastPosition = -1;
                boolean positionsRise = true;
                for (int size; ; ) {
                    buf.clear();
                    buf.position(7);  // the sample goes where the position stands
                    size = f.readSample(buf);
                    if (size < 0) break;
                    if (buf.position() != 7 || buf.limit() != 7 + size) {
                        check(what + ": position and limit around the sample", false);
                        break;
                    }
                    positionsRise &= f.getSamplePosition() > lastPosition || f.getSamplePosition() < 0;
                    lastPosition = Math.max(lastPosition, f.getSamplePosition());
                    got.add(line(f.getSampleStream(), f.getSampleTimeMs(), f.isSampleKey(), buf));
                }
                checkEquals(what + ": samples as next()", byNext, got);
                check(what + ": sample positions inside the data", lastPosition > 0);
                checkEquals(what + ": at the end, no stream", -1, f.getSampleStream());
                checkEquals(what + ": at the end, no time", -1L, f.getSampleTimeMs());
                checkEquals(what + ": at the end again", -1, f.readSample(buf));
            }
        }
        // A buffer too small: the sample waits for a larger one.
        try (AsfFile f = new AsfFile(file.toString())) {
            ByteBuffer small = ByteBuffer.allocateDirect(3);
            ByteBuffer big = ByteBuffer.allocateDirect(1 << 22);
            List<String> got = new ArrayList<>();
            for (;;) {
                try {
                    int size = f.readSample(small);
                    if (size < 0) break;
                    got.add(line(f.getSampleStream(), f.getSampleTimeMs(), f.isSampleKey(), small));
                    small.clear();
                    continue;
                } catch (IllegalArgumentException expected) {
                    // the next read gives the same sample
                }
                big.clear();
                if (f.readSample(big) < 0) break;
                got.add(line(f.getSampleStream(), f.getSampleTimeMs(), f.isSampleKey(), big));
            }
            checkEquals(name + ": samples through a 3-byte buffer and a retry", byNext, got);
            try {
                f.readSample(ByteBuffer.allocateDirect(16).asReadOnlyBuffer());
                check(name + ": a read-only buffer throws", false);
            } catch (ReadOnlyBufferException e) {
                check(name + ": a read-only buffer throws", true);
            }
        }
    }

    // No allocation per sample: the bytes this thread allocates over 100,000
    // samples (the file read again and again) stay below a few KiB.
    private void noAllocationPerSample(Path file) throws Exception {
        com.sun.management.ThreadMXBean threads = (com.sun.management.ThreadMXBean) ManagementFactory.getThreadMXBean();
        long id = Thread.currentThread().getId();
        try (AsfFile f = new AsfFile(file.toString())) {
            ByteBuffer buf = ByteBuffer.allocateDirect(1 << 20);
            long checksum = 0;
            for (int round = 0; round < 2; round++) {  // the first warms the code up
                long before = threads.getThreadAllocatedBytes(id);
                for (int n = 0; n < 100_000; n++) {
                    buf.clear();
                    if (f.readSample(buf) < 0) {
                        f.seekTo(0);
                        continue;
                    }
                    checksum += f.getSampleTimeMs() + f.getSampleStream() + buf.get(buf.position());
                }
                long allocated = threads.getThreadAllocatedBytes(id) - before;
                if (round == 1) {
                    check("100,000 samples allocate " + allocated + " bytes (checksum " + checksum + ")",
                            allocated < 64 * 1024);
                }
            }
        }
    }

    // ------------------------------------------------------------------
    // A file whose first object is at 6908 ms: the start time, and seeking
    // to 0 (or before) lands there.

    private void lateStart(Path file) throws Exception {
        try (AsfFile f = new AsfFile(file.toString())) {
            checkEquals("late start: start time", 6908L, f.getStartTimeMs());
            check("late start: duration beyond the start", f.getDurationMs() > 6908);
            ByteBuffer buf = ByteBuffer.allocateDirect(1 << 16);
            for (int i = 0; i < 10; i++) f.readSample(buf.clear());
            checkEquals("late start: the start time once samples were read", 6908L, f.getStartTimeMs());
            for (long ms : new long[] {0, -1000, Long.MIN_VALUE, 6908}) {
                checkEquals("late start: seekTo(" + ms + ")", true, f.seekTo(ms));
                f.readSample(buf.clear());
                checkEquals("late start: seekTo(" + ms + ") lands on the first object", 6908L, f.getSampleTimeMs());
                checkEquals("late start: seekTo(" + ms + ", next)", true, f.seekTo(ms, AsfFile.SEEK_TO_NEXT_SYNC, 0));
                f.readSample(buf.clear());
                checkEquals("late start: seekTo(" + ms + ", next) lands on the first object", 6908L,
                        f.getSampleTimeMs());
            }
            checkEquals("late start: past the end", false, f.seekTo(Long.MAX_VALUE, AsfFile.SEEK_TO_NEXT_SYNC, 0));
            checkEquals("late start: nothing after a seek past the end", -1, f.readSample(buf.clear()));
        }
        // Read once, in order (a source of unknown length): the start is the
        // first sample's, read ahead and still handed out; or the one
        // already handed out.
        byte[] bytes = Files.readAllBytes(file);
        List<String> whole = new ArrayList<>();
        try (AsfFile f = new AsfFile(file.toString())) {
            ByteBuffer buf = ByteBuffer.allocateDirect(1 << 16);
            while (f.readSample(buf.clear()) >= 0) whole.add(line(f.getSampleStream(), f.getSampleTimeMs(), f.isSampleKey(), buf));
        }
        for (int before : new int[] {0, 3}) {
            SlowSource source = new SlowSource(bytes);
            source.unknownSize = true;
            try (AsfFile f = new AsfFile(source)) {
                String what = "late start in order, " + before + " samples read first";
                checkEquals(what + ": not seekable", false, f.isSeekable());
                ByteBuffer buf = ByteBuffer.allocateDirect(1 << 16);
                List<String> got = new ArrayList<>();
                for (int i = 0; i < before && f.readSample(buf.clear()) >= 0; i++) {
                    got.add(line(f.getSampleStream(), f.getSampleTimeMs(), f.isSampleKey(), buf));
                }
                checkEquals(what + ": start time", 6908L, f.getStartTimeMs());
                while (f.readSample(buf.clear()) >= 0) got.add(line(f.getSampleStream(), f.getSampleTimeMs(), f.isSampleKey(), buf));
                checkEquals(what + ": every sample still handed out", whole, got);
            }
        }
    }

    // ------------------------------------------------------------------
    // Chapters and the codec list, against the tool.

    @SuppressWarnings("unchecked")
    private void lists(Path file) throws Exception {
        Map<String, Object> info = toolJson("info", file);
        try (AsfFile f = new AsfFile(file.toString())) {
            List<String> want = new ArrayList<>();
            for (Object o : (List<Object>) info.get("markers")) {
                Map<String, Object> m = (Map<String, Object>) o;
                want.add(number(m.get("pts_ms")) + " " + m.get("name"));
            }
            List<String> got = new ArrayList<>();
            for (AsfChapter c : f.getChapters()) got.add(c.getTimeMs() + " " + c.getName());
            checkEquals("chapters as the tool's", want, got);
            checkEquals("three chapters", 3, got.size());
            want.clear();
            got.clear();
            for (Object o : (List<Object>) info.get("codec_list")) {
                Map<String, Object> m = (Map<String, Object>) o;
                want.add(m.get("type") + " " + m.get("name") + " / " + m.get("description"));
            }
            for (AsfCodec c : f.getCodecList()) {
                got.add((c.isAudio() ? "audio" : c.isVideo() ? "video" : "other") + " " + c.getName() + " / "
                        + c.getDescription());
            }
            checkEquals("codec list as the tool's", want, got);
            checkEquals("codec information: the WAVE tag", "[97, 1]",
                    Arrays.toString(f.getCodecList().get(0).getInfo()));
        }
    }

    // Every tag with its stream and language, and the pictures, against the
    // tool's tags --json; per-stream tags on their stream.
    @SuppressWarnings("unchecked")
    private void tags(Path file) throws Exception {
        String name = file.getFileName().toString();
        Map<String, Object> json = toolJson("tags", file);
        List<AsfPicture> pictures;
        try (AsfFile f = new AsfFile(file.toString())) {
            List<String> want = new ArrayList<>();
            List<String> wantPictures = new ArrayList<>();
            Map<Integer, Map<String, List<String>>> wantPerStream = new HashMap<>();
            for (Object o : (List<Object>) json.get("tags")) {
                Map<String, Object> t = (Map<String, Object>) o;
                Object v = t.get("value");
                String value;
                if (v instanceof Map) {
                    Map<String, Object> p = (Map<String, Object>) v;
                    wantPictures.add(p.get("mime") + " " + number(p.get("picture_type")) + " " + p.get("description")
                            + " " + number(p.get("size")));
                    value = "picture";
                } else if ("bytes".equals(t.get("type"))) {
                    value = "bytes " + v;
                } else {
                    value = String.valueOf(v);
                }
                int stream = (int) number(t.get("stream"));
                want.add(t.get("name") + " @" + stream + " [" + t.get("language") + "] " + value);
                if (stream != 0 && !"bytes".equals(t.get("type"))) {
                    wantPerStream.computeIfAbsent(stream, k -> new LinkedHashMap<>())
                            .computeIfAbsent((String) t.get("name"), k -> new ArrayList<>()).add(String.valueOf(v));
                }
            }
            List<String> got = new ArrayList<>();
            for (AsfTag t : f.getAllTags()) {
                String value;
                if (t.getType() == AsfTag.TYPE_BYTES && t.getName().equals("WM/Picture")) {
                    value = "picture";
                } else if (t.getType() == AsfTag.TYPE_BYTES) {
                    value = "bytes " + Base64.getEncoder().encodeToString(t.getBytes());
                } else {
                    value = t.getValue();
                }
                got.add(t.getName() + " @" + t.getStream() + " [" + t.getLanguage() + "] " + value);
            }
            checkEquals(name + ": every tag as the tool's", want, got);
            List<String> gotPictures = new ArrayList<>();
            for (AsfPicture p : f.getPictures()) {
                gotPictures.add(p.getMimeType() + " " + p.getType() + " " + p.getDescription() + " " + p.getSize());
                checkEquals(name + ": picture bytes on demand", p.getSize(), p.getData().length);
            }
            checkEquals(name + ": pictures as the tool's", wantPictures, gotPictures);
            for (AsfStream s : f.getStreams()) {
                Map<String, List<String>> w = wantPerStream.getOrDefault(s.getNumber(), Collections.emptyMap());
                checkEquals(name + " stream " + s.getNumber() + ": its tags", w.toString(), s.getTags().toString());
            }
            pictures = f.getPictures();
        }
        if (!pictures.isEmpty()) {
            try {
                pictures.get(0).getData();
                check(name + ": picture bytes after close throw", false);
            } catch (IllegalStateException e) {
                check(name + ": picture bytes after close throw", true);
            }
        }
    }

    // ------------------------------------------------------------------
    // Damage: a clean file is complete once read to its end (not before);
    // one with garbage in its packets is not, and says what it lost.

    private void damage(Path tmp, Path sample) throws Exception {
        try (AsfFile f = new AsfFile(sample.toString())) {
            ByteBuffer buf = ByteBuffer.allocateDirect(1 << 20);
            f.readSample(buf);
            checkEquals("clean: not complete before the end", false, f.isComplete());
            while (f.readSample(buf.clear()) >= 0) {
                // to the end
            }
            checkEquals("clean: complete at the end", true, f.isComplete());
            checkEquals("clean: no damage", false, f.getDamage().any());
        }
        byte[] bytes = Files.readAllBytes(sample);
        // Packets of 512 bytes from byte 1103: garbage over the heads of packets 20 to 24.
        for (int packet = 20; packet < 25; packet++) Arrays.fill(bytes, 1103 + 512 * packet, 1103 + 512 * packet + 40, (byte) 0xEE);
        Path damaged = tmp.resolve("damaged.asf");
        Files.write(damaged, bytes);
        try (AsfFile f = new AsfFile(damaged.toString())) {
            ByteBuffer buf = ByteBuffer.allocateDirect(1 << 20);
            while (f.readSample(buf.clear()) >= 0) {
                // to the end
            }
            AsfDamage d = f.getDamage();
            check("damaged: counted (" + d + ")", d.any() && d.getPacketsSkipped() + d.getPayloadsSkipped() > 0);
            check("damaged: the first damage inside the data", d.getFirstPosition() >= 1103 + 512 * 20);
            checkEquals("damaged: not complete", false, f.isComplete());
        }
        Path cut = tmp.resolve("cut.asf");
        Files.write(cut, Arrays.copyOf(Files.readAllBytes(sample), 1103 + 512 * 100 + 77));
        try (AsfFile f = new AsfFile(cut.toString())) {
            while (f.next() != null) {
                // to the end
            }
            check("cut: bytes missing", f.getDamage().getBytesMissing() > 0);
            checkEquals("cut: not complete", false, f.isComplete());
        }
    }

    // ------------------------------------------------------------------
    // close() from another thread: a next() or readSample() that runs over
    // 4 GiB of unreadable packets (a sparse file: the header of the sample,
    // then holes) stops within a packet and throws IllegalStateException;
    // unhindered, each would take seconds. (A seek over this file ends on
    // its own budget in milliseconds.) And on a source whose reads are slow,
    // next(), readSample() and seekTo() make no read after the one under
    // way.

    private interface LongCall {
        void run(AsfFile f) throws Exception;
    }

    // The file's bytes through readAt, each read taking `delayMs` once set.
    private static final class SlowSource implements AsfSource {
        private final byte[] bytes;
        final java.util.concurrent.atomic.AtomicInteger reads = new java.util.concurrent.atomic.AtomicInteger();
        volatile long delayMs;
        boolean unknownSize;

        SlowSource(byte[] bytes) { this.bytes = bytes; }

        @Override
        public int readAt(long position, byte[] buffer, int offset, int size) throws IOException {
            reads.incrementAndGet();
            try {
                Thread.sleep(delayMs);
            } catch (InterruptedException e) {
                throw new IOException(e);
            }
            if (position >= bytes.length) return -1;
            int n = (int) Math.min(size, bytes.length - position);
            System.arraycopy(bytes, (int) position, buffer, offset, n);
            return n;
        }

        @Override
        public long getSize() { return unknownSize ? -1 : bytes.length; }
    }

    // A reader that loops `call` until it throws, on a source whose every
    // read takes 30 ms: after close() it makes at most the read it was in.
    private void cancelOnSlowSource(String name, byte[] file, LongCall call) throws Exception {
        SlowSource source = new SlowSource(file);
        AsfFile f = new AsfFile(source);
        source.delayMs = 30;
        AtomicReference<Throwable> thrown = new AtomicReference<>();
        Thread reader = new Thread(() -> {
            try {
                for (;;) call.run(f);
            } catch (Throwable t) {
                thrown.set(t);
            }
        });
        reader.start();
        Thread.sleep(100);
        int readsAtClose = source.reads.get();
        long closing = System.nanoTime();
        f.close();
        long closed = System.nanoTime();
        reader.join(30_000);
        String what = "cancel " + name + " on a slow source";
        check(what + ": ends", !reader.isAlive());
        int after = source.reads.get() - readsAtClose;
        check(what + ": at most the read under way after close() (" + after + ")", after <= 1);
        check(what + ": close() waits for that read only (" + (closed - closing) / 1_000_000 + " ms)",
                closed - closing < 500_000_000L);
        check(what + ": throws IllegalStateException, got " + thrown.get(), thrown.get() instanceof IllegalStateException);
    }

    // A source whose reads stall, from a chosen read on, until its stall
    // ends (stallMs) or cancel() ends it (when it honours cancel()).
    private static final class StallingSource implements AsfSource {
        private final byte[] bytes;
        private final boolean honoursCancel;
        final java.util.concurrent.CountDownLatch stalled = new java.util.concurrent.CountDownLatch(1);
        private final java.util.concurrent.CountDownLatch cancelled = new java.util.concurrent.CountDownLatch(1);
        volatile boolean stall;
        final long stallMs;

        StallingSource(byte[] bytes, long stallMs, boolean honoursCancel) {
            this.bytes = bytes;
            this.stallMs = stallMs;
            this.honoursCancel = honoursCancel;
        }

        @Override
        public int readAt(long position, byte[] buffer, int offset, int size) throws IOException {
            if (stall) {
                stalled.countDown();
                try {
                    if (cancelled.await(stallMs, java.util.concurrent.TimeUnit.MILLISECONDS)) {
                        throw new IOException("cancelled");
                    }
                } catch (InterruptedException e) {
                    throw new IOException(e);
                }
            }
            if (position >= bytes.length) return -1;
            int n = (int) Math.min(size, bytes.length - position);
            System.arraycopy(bytes, (int) position, buffer, offset, n);
            return n;
        }

        @Override
        public long getSize() { return bytes.length; }

        @Override
        public void cancel() {
            if (honoursCancel) cancelled.countDown();
        }
    }

    // close() on another thread while a call stalls inside the source's
    // readAt returns at once; the call ends when the read does (at once
    // when the source honours cancel(), else when its stall ends) with
    // IllegalStateException, and releases the native side then.
    private void closeDuringStall(byte[] file) throws Exception {
        ByteBuffer buf = ByteBuffer.allocateDirect(1 << 16);
        Object[][] cases = {
            // call, stall ms, honours cancel()
            {"readSample", (LongCall) f -> {
                if (f.readSample(buf.clear()) < 0) f.seekTo(0);
            }, 5000L, false},
            {"readSample", (LongCall) f -> {
                if (f.readSample(buf.clear()) < 0) f.seekTo(0);
            }, 20_000L, true},
            {"next", (LongCall) f -> {
                if (f.next() == null) f.seekTo(0);
            }, 20_000L, true},
            {"seekTo", (LongCall) f -> f.seekTo(1500, AsfFile.SEEK_TO_NEXT_SYNC, 0), 20_000L, true},
        };
        for (Object[] c : cases) {
            long stallMs = (Long) c[2];
            boolean honours = (Boolean) c[3];
            String what = "close() during a " + stallMs + " ms stall in " + c[0]
                    + (honours ? ", the source honouring cancel()" : "");
            StallingSource source = new StallingSource(file, stallMs, honours);
            AsfFile f = new AsfFile(source);
            source.stall = true;
            AtomicReference<Throwable> thrown = new AtomicReference<>();
            long[] ended = new long[1];
            Thread reader = new Thread(() -> {
                try {
                    for (;;) ((LongCall) c[1]).run(f);
                } catch (Throwable t) {
                    thrown.set(t);
                }
                ended[0] = System.nanoTime();
            });
            reader.start();
            if (!source.stalled.await(10, java.util.concurrent.TimeUnit.SECONDS)) {
                check(what + ": the call reads the source", false);
                f.close();
                reader.join(30_000);
                continue;
            }
            long closing = System.nanoTime();
            f.close();
            long closed = System.nanoTime();
            f.close();
            check(what + ": close() returns within 10 ms (" + (closed - closing) / 1000 + " us)",
                    closed - closing < 10_000_000L);
            reader.join(stallMs + 30_000);
            check(what + ": the call ends", !reader.isAlive());
            long afterClose = (ended[0] - closing) / 1_000_000;
            if (honours) check(what + ": the call ends at once (" + afterClose + " ms)", afterClose < 1000);
            else check(what + ": the call ends with the stall (" + afterClose + " ms)", afterClose >= stallMs / 2);
            check(what + ": throws IllegalStateException, got " + thrown.get(),
                    thrown.get() instanceof IllegalStateException);
            try {
                f.getDamage();
                check(what + ": closed afterwards", false);
            } catch (IllegalStateException expected) {
                // closed
            }
        }
    }

    private void cancellation(Path tmp, Path sample) throws Exception {
        byte[] header = Arrays.copyOf(Files.readAllBytes(sample), 1103);
        long data = 4L << 30;
        ByteBuffer le = ByteBuffer.wrap(header).order(java.nio.ByteOrder.LITTLE_ENDIAN);
        le.putLong(1103 - 50 + 16, 50 + data);      // the Data Object's size
        le.putLong(1103 - 50 + 40, data / 512);     // its Total Data Packets
        Path sparse = tmp.resolve("sparse.asf");
        try (RandomAccessFile raf = new RandomAccessFile(sparse.toFile(), "rw")) {
            raf.write(header);
            raf.setLength(1103 + data);
        }
        byte[] bytes = Files.readAllBytes(sample);
        closeDuringStall(bytes);
        cancelOnSlowSource("next", bytes, f -> {
            if (f.next() == null) f.seekTo(0);
        });
        ByteBuffer buf = ByteBuffer.allocateDirect(1 << 16);
        cancelOnSlowSource("readSample", bytes, f -> {
            if (f.readSample(buf.clear()) < 0) f.seekTo(0);
        });
        cancelOnSlowSource("seekTo", bytes, f -> f.seekTo(1500, AsfFile.SEEK_TO_NEXT_SYNC, 0));

        Map<String, LongCall> calls = new LinkedHashMap<>();
        calls.put("next", AsfFile::next);
        calls.put("readSample", f -> f.readSample(ByteBuffer.allocateDirect(1 << 16)));
        for (Map.Entry<String, LongCall> c : calls.entrySet()) {
            AsfFile f = new AsfFile(sparse.toString());
            AtomicReference<Throwable> thrown = new AtomicReference<>();
            long[] ended = new long[1];
            Thread reader = new Thread(() -> {
                try {
                    c.getValue().run(f);
                } catch (Throwable t) {
                    thrown.set(t);
                }
                ended[0] = System.nanoTime();
            });
            long start = System.nanoTime();
            reader.start();
            Thread.sleep(200);
            boolean stillRunning = reader.isAlive();
            long closing = System.nanoTime();
            f.close();
            long closed = System.nanoTime();
            reader.join(30_000);
            String what = "cancel " + c.getKey();
            if (!stillRunning) {
                check(what + ": still running after 200 ms (ended after " + (ended[0] - start) / 1000000 + " ms)", false);
                continue;
            }
            check(what + ": ends", !reader.isAlive());
            long afterClose = (ended[0] - closing) / 1_000_000;
            check(what + ": ends within 500 ms of close() (" + afterClose + " ms)", afterClose < 500);
            check(what + ": close() returns within 500 ms (" + (closed - closing) / 1_000_000 + " ms)",
                    closed - closing < 500_000_000L);
            check(what + ": throws IllegalStateException, got " + thrown.get(),
                    thrown.get() instanceof IllegalStateException);
        }
    }
}
