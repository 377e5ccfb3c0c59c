import com.quarvilon.talbenix.AsfFile;

import java.io.IOException;
import java.io.PrintWriter;
import java.lang.management.ManagementFactory;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * make bench's Java side, each against its C counterpart run in the same
 * JVM (bench/java/c_demux_jni.c), the two taking turns round by round (the
 * first side alternating), medians of the per-round ratios:
 * - a demux of a file through AsfFile.readSample into one direct buffer
 *   against the C buffered demux, which copies each object out too; also
 *   what the Java demux allocates per sample and how the resident size
 *   moves over it;
 * - a media scanner's open of many small files: new AsfFile(path) and every
 *   stream's getFormat() against the C header-only open.
 *
 * Arguments: FILE ROUNDS JSON [DIR of small files]
 */
public final class AsfReadBench {
    static native long cDemux(String path);
    static native long cHeaderOpen(String path);

    private static long javaDemux(String path, ByteBuffer buf) throws IOException {
        long samples = 0;
        try (AsfFile f = new AsfFile(path)) {
            for (;;) {
                buf.clear();
                if (f.readSample(buf) < 0) break;
                samples++;
            }
        }
        return samples;
    }

    private static long javaScan(String[] paths) throws IOException {
        long formats = 0;
        for (String p : paths) {
            try (AsfFile f = new AsfFile(p)) {
                for (AsfFile.Stream s : f.getStreams()) formats += s.getFormat().size();
            }
        }
        return formats;
    }

    private static long cScan(String[] paths) {
        long sum = 0;
        for (String p : paths) {
            long offset = cHeaderOpen(p);
            if (offset < 0) return -1;
            sum += offset;
        }
        return sum;
    }

    private static long residentKb() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.US_ASCII)) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        return -1;
    }

    private static String[] smallFiles(String dir) throws IOException {
        try (java.util.stream.Stream<java.nio.file.Path> list = Files.list(Paths.get(dir))) {
            return list.map(java.nio.file.Path::toString).filter(n -> n.endsWith(".asf")).sorted()
                    .toArray(String[]::new);
        }
    }

    private static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s.length % 2 == 1 ? s[s.length / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("asfkit_bench_jni");
        String path = args[0];
        int rounds = Integer.parseInt(args[1]);
        ByteBuffer buf = ByteBuffer.allocateDirect(8 << 20);
        com.sun.management.ThreadMXBean threads = (com.sun.management.ThreadMXBean) ManagementFactory.getThreadMXBean();
        long thread = Thread.currentThread().getId();
        // A round of each to warm the code and the page cache.
        long cObjects = cDemux(path);
        long jSamples = javaDemux(path, buf);
        if (cObjects < 0 || cObjects != jSamples) {
            System.out.println("java demux: FAIL, the C side read " + cObjects + " objects, Java " + jSamples);
            System.exit(1);
        }
        double[] c = new double[rounds];
        double[] j = new double[rounds];
        double[] ratios = new double[rounds];
        long allocated = 0;
        long rssBefore = residentKb();
        long rssPeak = rssBefore;
        for (int r = 0; r < rounds; r++) {
            // The side that goes first alternates, so that a drift of the
            // machine's speed falls on both alike.
            for (int turn = 0; turn < 2; turn++) {
                if ((turn == 0) == (r % 2 == 0)) {
                    long t0 = System.nanoTime();
                    cDemux(path);
                    c[r] = (System.nanoTime() - t0) / 1e6;
                } else {
                    long a0 = threads.getThreadAllocatedBytes(thread);
                    long t0 = System.nanoTime();
                    javaDemux(path, buf);
                    j[r] = (System.nanoTime() - t0) / 1e6;
                    allocated = Math.max(allocated, threads.getThreadAllocatedBytes(thread) - a0);
                }
            }
            ratios[r] = j[r] / c[r];
            rssPeak = Math.max(rssPeak, residentKb());
        }
        double cMs = median(c);
        double jMs = median(j);
        double ratio = median(ratios);
        boolean speed = ratio <= 1.5;
        // Opening a file allocates its facts once; per sample nothing.
        double perSample = (double) allocated / jSamples;
        boolean flat = perSample < 1.0;
        String name = Paths.get(path).getFileName().toString();
        System.out.println();
        System.out.println("Java (AsfFile.readSample into a direct buffer) beside the C buffered demux, " + name + ", "
                + jSamples + " samples, " + rounds + " rounds, sides alternating, both copying each object; medians (the ratio: of"
                + " the rounds' ratios):");
        System.out.printf("  java demux            %9.1f ms   C %9.1f ms   ratio %.2f   target <= 1.50   %s%n", jMs, cMs,
                ratio, speed ? "PASS" : "FAIL");
        System.out.printf("  java heap per sample  %9.3f bytes (%d bytes a demux)   target < 1   %s%n", perSample,
                allocated, flat ? "PASS" : "FAIL");
        System.out.printf("  java resident size    %d KiB before the rounds, %d KiB at most%n", rssBefore, rssPeak);
        String scan = "null";
        if (args.length > 3) {
            String[] paths = smallFiles(args[3]);
            if (paths.length == 0 || cScan(paths) < 0 || javaScan(paths) <= 0) {
                System.out.println("  scanner open: FAIL, the files of " + args[3] + " do not open");
                System.exit(1);
            }
            double[] cs = new double[rounds];
            double[] js = new double[rounds];
            double[] sr = new double[rounds];
            for (int r = 0; r < rounds; r++) {
                for (int turn = 0; turn < 2; turn++) {
                    long t0 = System.nanoTime();
                    if ((turn == 0) == (r % 2 == 0)) {
                        cScan(paths);
                        cs[r] = (System.nanoTime() - t0) / 1e3 / paths.length;
                    } else {
                        javaScan(paths);
                        js[r] = (System.nanoTime() - t0) / 1e3 / paths.length;
                    }
                }
                sr[r] = js[r] / cs[r];
            }
            double scanRatio = median(sr);
            boolean scanPass = scanRatio <= 1.3;
            System.out.printf("  scanner open          %9.1f us   C %9.1f us   ratio %.2f   target <= 1.30   %s%n", median(js),
                    median(cs), scanRatio, scanPass ? "PASS" : "FAIL");
            System.out.println("                        (per file, " + paths.length
                    + " files: new AsfFile(path) and every stream's getFormat() against the C header-only open)");
            scan = String.format(java.util.Locale.ROOT,
                    "{\"files\": %d, \"java_us\": %.2f, \"c_us\": %.2f, \"ratio\": %.3f, \"ratio_target\": 1.3, "
                            + "\"ratio_pass\": %b}", paths.length, median(js), median(cs), scanRatio, scanPass);
        }
        if (args.length > 2) {
            try (PrintWriter out = new PrintWriter(args[2], "UTF-8")) {
                out.printf(java.util.Locale.ROOT,
                        "{\"file\": \"%s\", \"samples\": %d, \"rounds\": %d, \"java_ms\": %.1f, \"c_ms\": %.1f, "
                                + "\"ratio\": %.3f, \"ratio_target\": 1.5, \"ratio_pass\": %b, "
                                + "\"bytes_allocated_per_demux\": %d, \"bytes_per_sample\": %.4f, \"heap_pass\": %b, "
                                + "\"rss_before_kib\": %d, \"rss_peak_kib\": %d, \"scanner_open\": %s}%n",
                        name, jSamples, rounds, jMs, cMs, ratio, speed, allocated, perSample, flat, rssBefore, rssPeak,
                        scan);
            }
        }
    }
}
