package com.quarvilon.talbenix;

import java.lang.reflect.Field;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;

/**
 * Native handles at high addresses: run with the high-address shim
 * preloaded (tests/java/native/high_address_shim.c), every native object
 * lies at or above 2^31 on a 32-bit VM (as on a 32-bit Android process whose
 * heap is above 2 GiB; the handle, sign-extended into a long, is then
 * negative) and at or above 2^32 on a 64-bit one. An AsfFile and an
 * AsfTagEditor must then work as anywhere: a handle is an error only when it
 * is 0. Arguments: the corpus directory.
 */
public final class AsfHandleTest extends Checks {

    public static void main(String[] args) throws Exception {
        AsfHandleTest t = new AsfHandleTest();
        Path sample = Paths.get(args[0]).resolve("ff_mp43_pcm8k_meta_p512.asf");
        boolean narrow = "32".equals(System.getProperty("sun.arch.data.model"));
        Path tmp = Files.createTempDirectory("asfkit-handles");
        try {
            t.file(sample, narrow);
            Path copy = tmp.resolve("edited.asf");
            Files.copy(sample, copy, StandardCopyOption.REPLACE_EXISTING);
            t.editor(copy, narrow);
        } finally {
            deleteTree(tmp);
        }
        System.out.println("java_handles: " + t.passed + " passed, " + t.failed + " failed");
        System.exit(t.failed == 0 ? 0 : 1);
    }

    // The handle's address: the low 32 bits on a 32-bit VM (where the long
    // carries the sign-extended pointer), the whole value on a 64-bit one.
    private void high(String what, Object owner, boolean narrow) throws Exception {
        Field f = owner.getClass().getDeclaredField("handle");
        f.setAccessible(true);
        long handle = f.getLong(owner);
        if (narrow) {
            check(what + " handle at or above 2^31 (the shim preloaded?): 0x" + Long.toHexString(handle),
                    (handle & 0xffffffffL) >= 0x80000000L);
        } else {
            check(what + " handle at or above 2^32 (the shim preloaded?): 0x" + Long.toHexString(handle),
                    handle >= 0x100000000L || handle < 0);
        }
    }

    private void file(Path sample, boolean narrow) throws Exception {
        AsfFile f = new AsfFile(sample.toString());
        try {
            high("AsfFile", f, narrow);
            checkEquals("AsfFile: streams", 2, f.getStreams().size());
            check("AsfFile: the title", f.getTitle() != null && f.getTitle().startsWith("T"));
            check("AsfFile: a media object", f.next() != null);
            ByteBuffer b = ByteBuffer.allocateDirect(1 << 16);
            check("AsfFile: a sample", f.readSample(b) > 0);
            check("AsfFile: seek", f.seekTo(1000));
            int objects = 0;
            while (f.next() != null) objects++;
            check("AsfFile: the objects after the seek", objects > 0);
        } finally {
            f.close();
        }
        boolean refused = false;
        try {
            f.getStreams();
        } catch (IllegalStateException e) {
            refused = true;
        }
        check("AsfFile: closed once closed", refused);
    }

    private void editor(Path copy, boolean narrow) throws Exception {
        try (AsfTagEditor ed = new AsfTagEditor(copy.toString())) {
            high("AsfTagEditor", ed, narrow);
            ed.set("Title", "high");
            check("AsfTagEditor: commit", ed.commit());
        }
        AsfFile f = new AsfFile(copy.toString());
        try {
            checkEquals("AsfTagEditor: the title written", "high", f.getTitle());
        } finally {
            f.close();
        }
    }
}
