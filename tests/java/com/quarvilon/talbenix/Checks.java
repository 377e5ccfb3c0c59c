package com.quarvilon.talbenix;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * What the Java suites share: each check counted as passed or failed (a
 * failure printed with what was checked), whether a tool they read against
 * can be used, and the removal of a suite's temporary folder.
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

    // Whether a program is there: a path that is an executable file, or a
    // name found as one in a folder of the PATH.
    static boolean installed(String program) {
        if (program.contains("/")) return Files.isExecutable(Paths.get(program));
        String path = System.getenv("PATH");
        if (path == null) return false;
        for (String dir : path.split(":")) {
            if (!dir.isEmpty() && Files.isExecutable(Paths.get(dir, program))) return true;
        }
        return false;
    }

    // Whether the tool a part of the suite reads against can be used: false
    // only when it is not installed (the caller says SKIPPED). A tool that is
    // there but cannot be started, or fails `command`, is a failed check: a
    // skip would hide the checks that need it.
    boolean toolRuns(String... command) {
        if (!installed(command[0])) return false;
        String why;
        try {
            Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
            String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            int status = p.waitFor();
            if (status == 0) return true;
            why = "exit " + status + ": " + out;
        } catch (IOException | InterruptedException e) {
            why = e.toString();
        }
        check(String.join(" ", command) + " starts (" + command[0] + " is installed): " + why, false);
        return false;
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
