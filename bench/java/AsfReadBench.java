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
 * make bench's Java side: a demux of a file through AsfFile.readSample into
 * one direct buffer, against the C buffered demux of asfkit_bench run in the
 * same JVM (bench/java/c_demux_jni.c), the two taking turns round by round;
 * medians. Also what the Java demux allocates per sample and how the
 * resident size moves over it.
 *
 * Arguments: FILE ROUNDS [JSON]
 */
public final class AsfReadBench {
    static native long cDemux(String path);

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

    private static long residentKb() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.US_ASCII)) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        return -1;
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
        long allocated = 0;
        long rssBefore = residentKb();
        long rssPeak = rssBefore;
        for (int r = 0; r < rounds; r++) {
            long t0 = System.nanoTime();
            cDemux(path);
            long t1 = System.nanoTime();
            long a0 = threads.getThreadAllocatedBytes(thread);
            javaDemux(path, buf);
            long a1 = threads.getThreadAllocatedBytes(thread);
            long t2 = System.nanoTime();
            c[r] = (t1 - t0) / 1e6;
            j[r] = (t2 - t1) / 1e6;
            allocated = Math.max(allocated, a1 - a0);
            rssPeak = Math.max(rssPeak, residentKb());
        }
        double cMs = median(c);
        double jMs = median(j);
        double ratio = jMs / cMs;
        boolean speed = ratio <= 1.5;
        // Opening a file allocates its facts once; per sample nothing.
        double perSample = (double) allocated / jSamples;
        boolean flat = perSample < 1.0;
        String name = Paths.get(path).getFileName().toString();
        System.out.println();
        System.out.println("Java (AsfFile.readSample into a direct buffer) beside the C buffered demux, " + name + ", "
                + jSamples + " samples, medians of " + rounds + " rounds:");
        System.out.printf("  java demux            %9.1f ms   C %9.1f ms   ratio %.2f   target <= 1.50   %s%n", jMs, cMs,
                ratio, speed ? "PASS" : "FAIL");
        System.out.printf("  java heap per sample  %9.3f bytes (%d bytes a demux)   target < 1   %s%n", perSample,
                allocated, flat ? "PASS" : "FAIL");
        System.out.printf("  java resident size    %d KiB before the rounds, %d KiB at most%n", rssBefore, rssPeak);
        if (args.length > 2) {
            try (PrintWriter out = new PrintWriter(args[2], "UTF-8")) {
                out.printf(java.util.Locale.ROOT,
                        "{\"file\": \"%s\", \"samples\": %d, \"rounds\": %d, \"java_ms\": %.1f, \"c_ms\": %.1f, "
                                + "\"ratio\": %.3f, \"ratio_target\": 1.5, \"ratio_pass\": %b, "
                                + "\"bytes_allocated_per_demux\": %d, \"bytes_per_sample\": %.4f, \"heap_pass\": %b, "
                                + "\"rss_before_kib\": %d, \"rss_peak_kib\": %d}%n",
                        name, jSamples, rounds, jMs, cMs, ratio, speed, allocated, perSample, flat, rssBefore, rssPeak);
            }
        }
    }
}
