package com.quarvilon.talbenix;

import java.io.File;
import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.Callable;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Stream;

/**
 * Calls the native entry from a real JVM: the corpus, crafted files, the
 * failure codes, paths beyond ASCII, descriptors over many calls, and
 * threads calling at once. Argument: the directory of the corpus copies.
 */
public final class AsfIndexJniTest {
    private static final byte[] HEADER_GUID = guid(0x75B22630, 0x668E, 0x11CF, "A6D900AA0062CE6C");
    private static final byte[] DATA_GUID = guid(0x75B22636, 0x668E, 0x11CF, "A6D900AA0062CE6C");
    private static final byte[] PADDING_GUID = guid(0x1806D474, 0xCADF, 0x4509, "A4BA9AABCB96AAE8");

    private int passed;
    private int failed;

    public static void main(String[] args) throws Exception {
        AsfIndexJniTest t = new AsfIndexJniTest();
        Path tmp = Files.createTempDirectory("asfkit-jni");
        try {
            Map<Path, Long> corpus = corpusOffsets(Paths.get(args[0]));
            t.corpusFiles(corpus);
            t.failureCodes(tmp);
            t.craftedFiles(tmp);
            t.pathsBeyondAscii(tmp, corpus);
            t.manyCallsKeepNoDescriptor(tmp, corpus);
            t.threadsAtOnce(corpus);
        } finally {
            deleteTree(tmp);
        }
        System.out.println("java_jni: " + t.passed + " passed, " + t.failed + " failed");
        System.exit(t.failed == 0 ? 0 : 1);
    }

    private void check(String what, long expected, long actual) {
        if (expected == actual) {
            passed++;
        } else {
            failed++;
            System.out.println("FAIL " + what + ": expected " + expected + ", got " + actual);
        }
    }

    private static long offset(Path p) {
        return AsfIndexJni.asfIndexFromJNI(p.toString());
    }

    // Every corpus file answers the index offset of its NAME.expected.
    private void corpusFiles(Map<Path, Long> corpus) {
        check("corpus files found", 1, corpus.isEmpty() ? 0 : 1);
        for (Map.Entry<Path, Long> e : corpus.entrySet()) {
            check(e.getKey().getFileName().toString(), e.getValue(), offset(e.getKey()));
        }
    }

    private void failureCodes(Path tmp) throws IOException {
        check("missing file", -1, offset(tmp.resolve("missing.asf")));
        check("null path", -1, AsfIndexJni.asfIndexFromJNI(null));
        check("a path holding U+0000", -1, AsfIndexJni.asfIndexFromJNI(tmp.resolve("a").toString() + "\0b"));
        byte[] header = headerObject(5000);
        check("empty file", -3, offset(write(tmp, "empty.asf", new byte[0])));
        check("file ending inside the Header Object", -3,
                offset(write(tmp, "cut.asf", Arrays.copyOf(header, 2000))));
        check("Header Object without a Data Object", -3,
                offset(write(tmp, "nodata.asf", concat(header, object(PADDING_GUID, 100)))));
    }

    private void craftedFiles(Path tmp) throws IOException {
        byte[] bigData = dataObjectHeader(1_000_050);
        check("5000-byte header, Data Object of 1,000,050", 1_005_050,
                offset(write(tmp, "big.asf", concat(headerObject(5000), bigData, new byte[1_000_000]))));
        byte[] file = concat(headerObject(130), dataObjectHeader(50 + 3000), new byte[3000]);
        check("file ending right behind its Data Object", file.length, offset(write(tmp, "exact.asf", file)));
        // An offset is given only from the data offset to the end of the
        // file; a Data Object size that puts it elsewhere (the sum wraps
        // near 2^64, or the file is shorter) is a damaged header.
        byte[] tail = new byte[3000];
        Object[][] sizes = {
            // The offset is 130 + 50 + size - 50, wrapping past 2^64.
            {"Data Object size 2^64 - 131 (offset -1, the code of a file that cannot be opened)", -131L},
            {"Data Object size 2^64 - 133 (offset -3)", -133L},
            {"Data Object size 2^64 - 1 (offset 129, inside the header)", -1L},
            {"Data Object size 2^63 (offset near -2^63)", Long.MIN_VALUE},
            {"Data Object size beyond the file's end", 50L + 3001},
            {"Data Object size below its own header", 49L},
        };
        for (Object[] c : sizes) {
            byte[] damaged = concat(headerObject(130), dataObjectHeader((Long) c[1]), tail);
            check((String) c[0], -3, offset(write(tmp, "damaged.asf", damaged)));
        }
        check("Data Object of exactly its header", 130 + 50,
                offset(write(tmp, "empty-data.asf", concat(headerObject(130), dataObjectHeader(50)))));
    }

    // Java passes the path in modified UTF-8; the file system spells it in
    // UTF-8. They differ for characters beyond U+FFFF.
    private void pathsBeyondAscii(Path tmp, Map<Path, Long> corpus) throws IOException {
        Map.Entry<Path, Long> any = corpus.entrySet().iterator().next();
        String[] names = {"Müsik é ß.asf", "日本語の曲.wma", "\uD83C\uDFB5 song \uD83D\uDE00.wmv"};
        for (String name : names) {
            Path copy = tmp.resolve(name);
            Files.copy(any.getKey(), copy, StandardCopyOption.REPLACE_EXISTING);
            check("path " + name, any.getValue(), offset(copy));
        }
    }

    private void manyCallsKeepNoDescriptor(Path tmp, Map<Path, Long> corpus) throws IOException {
        Map.Entry<Path, Long> any = corpus.entrySet().iterator().next();
        Path cut = write(tmp, "cut-for-descriptors.asf", Arrays.copyOf(headerObject(5000), 100));
        File fds = new File("/proc/self/fd");
        offset(any.getKey());
        int before = fds.isDirectory() ? fds.list().length : 0;
        int wrong = 0;
        for (int i = 0; i < 1000; i++) {
            if (offset(any.getKey()) != any.getValue()) wrong++;
        }
        check("1000 calls answering the same offset", 0, wrong);
        // The failing ways out release what they took as well.
        for (int i = 0; i < 500; i++) {
            wrong += offset(tmp.resolve("missing.asf")) == -1 ? 0 : 1;
            wrong += offset(cut) == -3 ? 0 : 1;
        }
        check("1000 failing calls answering -1 and -3", 0, wrong);
        int after = fds.isDirectory() ? fds.list().length : 0;
        check("open descriptors after 2000 calls", before, after);
    }

    private void threadsAtOnce(Map<Path, Long> corpus) throws Exception {
        final int threads = 8;
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        CountDownLatch start = new CountDownLatch(1);
        List<Future<Integer>> results = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            Callable<Integer> job = () -> {
                start.await();
                int wrong = 0;
                for (int round = 0; round < 25; round++) {
                    for (Map.Entry<Path, Long> e : corpus.entrySet()) {
                        if (offset(e.getKey()) != e.getValue()) wrong++;
                    }
                }
                return wrong;
            };
            results.add(pool.submit(job));
        }
        start.countDown();
        int wrong = 0;
        for (Future<Integer> f : results) wrong += f.get();
        pool.shutdown();
        check("wrong answers from 8 threads at once", 0, wrong);
    }

    // Media file -> index_offset of the "file" line of NAME.expected, for the
    // files whose header parses.
    private static Map<Path, Long> corpusOffsets(Path dir) throws IOException {
        Map<Path, Long> out = new LinkedHashMap<>();
        List<Path> media = new ArrayList<>();
        try (DirectoryStream<Path> ds = Files.newDirectoryStream(dir, "*.{asf,wma,wmv}")) {
            for (Path p : ds) media.add(p);
        }
        media.sort(Comparator.naturalOrder());
        for (Path p : media) {
            Path expected = Paths.get(p + ".expected");
            if (!Files.exists(expected)) continue;
            for (String line : Files.readAllLines(expected)) {
                if (!line.startsWith("file ")) continue;
                for (String field : line.split(" ")) {
                    if (field.startsWith("index_offset=")) out.put(p, Long.parseLong(field.substring(13)));
                }
            }
        }
        return out;
    }

    private static byte[] guid(int d1, int d2, int d3, String d4) {
        byte[] g = new byte[16];
        putLe(g, 0, d1 & 0xFFFFFFFFL, 4);
        putLe(g, 4, d2, 2);
        putLe(g, 6, d3, 2);
        for (int i = 0; i < 8; i++) g[8 + i] = (byte) Integer.parseInt(d4.substring(2 * i, 2 * i + 2), 16);
        return g;
    }

    private static void putLe(byte[] b, int at, long v, int width) {
        for (int i = 0; i < width; i++) b[at + i] = (byte) (v >>> (8 * i));
    }

    // An object of `size` bytes: GUID, Object Size, zeros.
    private static byte[] object(byte[] guid, int size) {
        byte[] b = new byte[size];
        System.arraycopy(guid, 0, b, 0, 16);
        putLe(b, 16, size, 8);
        return b;
    }

    // A Header Object of `size` bytes whose children are one Padding Object.
    private static byte[] headerObject(int size) {
        byte[] b = new byte[30];
        System.arraycopy(HEADER_GUID, 0, b, 0, 16);
        putLe(b, 16, size, 8);
        putLe(b, 24, 1, 4);
        b[28] = 1;
        b[29] = 2;
        return concat(b, object(PADDING_GUID, size - 30));
    }

    private static byte[] dataObjectHeader(long size) {
        byte[] b = new byte[50];
        System.arraycopy(DATA_GUID, 0, b, 0, 16);
        putLe(b, 16, size, 8);
        b[48] = 1;
        b[49] = 1;
        return b;
    }

    private static byte[] concat(byte[]... parts) {
        int n = 0;
        for (byte[] p : parts) n += p.length;
        byte[] out = new byte[n];
        int at = 0;
        for (byte[] p : parts) {
            System.arraycopy(p, 0, out, at, p.length);
            at += p.length;
        }
        return out;
    }

    private static Path write(Path dir, String name, byte[] bytes) throws IOException {
        Path p = dir.resolve(name);
        Files.write(p, bytes);
        return p;
    }

    private static void deleteTree(Path dir) throws IOException {
        try (Stream<Path> all = Files.walk(dir)) {
            all.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        }
    }
}
