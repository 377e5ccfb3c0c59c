package com.example.player;

import com.quarvilon.talbenix.AsfException;
import com.quarvilon.talbenix.AsfFile;
import com.quarvilon.talbenix.AsfSource;
import com.quarvilon.talbenix.AsfStream;
import com.quarvilon.talbenix.AsfTagEditor;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;

/**
 * An app outside the library's package that uses what a player and a tagger
 * use: the exceptions the native side throws, an app's own source, tags and
 * the editor. Shrunk with the jar, it shows whether the jar's keep rules hold
 * everything the native side finds by name. Prints one line per failure and
 * exits with 1 when there was any.
 *
 * Arguments: an ASF file with a title, a folder to write in.
 */
public final class PlayerApp {
    private static int failures;

    private static void check(String what, boolean ok) {
        if (!ok) {
            failures++;
            System.out.println("FAIL " + what);
        }
    }

    private static final class MemorySource implements AsfSource {
        private final byte[] bytes;
        private final int failAfter;  // readAt calls before it throws; -1 never
        private int calls;

        MemorySource(byte[] bytes, int failAfter) {
            this.bytes = bytes;
            this.failAfter = failAfter;
        }

        @Override
        public int readAt(long position, byte[] buffer, int offset, int size) throws IOException {
            if (failAfter >= 0 && calls++ >= failAfter) throw new IOException("the network went away");
            if (position >= bytes.length) return -1;
            int n = (int) Math.min(size, bytes.length - position);
            System.arraycopy(bytes, (int) position, buffer, offset, n);
            return n;
        }

        @Override
        public long getSize() { return bytes.length; }
    }

    private interface Opener {
        AsfFile open() throws IOException;
    }

    // The open fails with an AsfException of that kind, its cause of that class (null: any).
    private static void refused(String what, Opener opener, AsfException.Kind kind, Class<?> cause) throws IOException {
        try {
            opener.open().close();
            check(what + " opened", false);
        } catch (AsfException e) {
            check(what + ": " + kind + ", not " + e.getKind(), e.getKind() == kind);
            check(what + ": caused by " + cause, cause == null || cause.isInstance(e.getCause()));
        }
    }

    private static void exceptions(Path dir) throws IOException {
        Path junk = dir.resolve("junk.wma");
        Files.write(junk, new byte[4096]);
        refused("a file of zeros", () -> new AsfFile(junk.toString()), AsfException.Kind.NOT_ASF, null);
        refused("a missing file", () -> new AsfFile(dir.resolve("missing.wma").toString()),
                AsfException.Kind.CANNOT_OPEN, null);
    }

    private static void source(byte[] bytes, String title) throws IOException {
        try (AsfFile f = new AsfFile(new MemorySource(bytes, -1))) {
            check("title through a source", title.equals(f.getTitle()));
            int most = 0;
            for (AsfStream s : f.getStreams()) most = Math.max(most, (Integer) s.getFormat().get("max-input-size"));
            ByteBuffer buffer = ByteBuffer.allocateDirect(most);
            int samples = 0;
            while (f.readSample(buffer) >= 0) {
                samples++;
                buffer.clear();
            }
            check("samples through a source", samples > 0);
            check("seek through a source", f.seekTo(0));
        }
        refused("a source that throws", () -> new AsfFile(new MemorySource(bytes, 0)), AsfException.Kind.READ_FAILED,
                IOException.class);
    }

    private static void editor(Path file, Path dir) throws IOException {
        Path copy = dir.resolve("edited.wma");
        Files.copy(file, copy, StandardCopyOption.REPLACE_EXISTING);
        try (AsfTagEditor e = new AsfTagEditor(copy.toString())) {
            e.set("WM/AlbumTitle", "Shrunk Album");
            check("commit", e.commit());
        }
        try (AsfFile f = new AsfFile(copy.toString())) {
            check("album after the edit", "Shrunk Album".equals(f.getAlbum()));
        }
    }

    public static void main(String[] args) throws Exception {
        Path file = Paths.get(args[0]);
        Path dir = Paths.get(args[1]);
        String title;
        try (AsfFile f = new AsfFile(file.toString())) {
            title = f.getTitle();
            check("a title", title != null);
        }
        exceptions(dir);
        source(Files.readAllBytes(file), title);
        editor(file, dir);
        System.out.println(failures == 0 ? "PlayerApp: all passed" : "PlayerApp: " + failures + " failed");
        System.exit(failures == 0 ? 0 : 1);
    }
}
