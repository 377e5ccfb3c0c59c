package com.quarvilon.talbenix;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * What the Java suites share: each check counted as passed or failed (a
 * failure printed with what was checked), and the removal of a suite's
 * temporary folder.
 */
class Checks {
    int passed;
    int failed;

    void check(String what, boolean ok) {
        if (ok) {
            passed++;
        } else {
            failed++;
            System.out.println("FAIL " + what);
        }
    }

    void checkEquals(String what, Object expected, Object actual) {
        boolean ok = expected == null ? actual == null : expected.equals(actual);
        if (!ok) what += ": expected " + expected + ", got " + actual;
        check(what, ok);
    }

    static void deleteTree(Path dir) throws IOException {
        try (DirectoryStream<Path> d = Files.newDirectoryStream(dir)) {
            for (Path p : d) {
                if (Files.isDirectory(p)) deleteTree(p);
                else Files.delete(p);
            }
        }
        Files.delete(dir);
    }
}
