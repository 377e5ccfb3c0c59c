package com.quarvilon.talbenix;

import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * AsfTagEditor as an app calls it, for the read-back test of tag edits
 * (tests/cli/tag_readers_test.py): each argument after the file is one
 * edit, all written by one commit.
 * <pre>
 *     set:NAME=TEXT          set(NAME, TEXT)
 *     dword:NAME=N           setInt(NAME, N)
 *     remove:NAME            remove(NAME)
 *     cover:TYPE:MIME:IMAGE  setCover(bytes of IMAGE, TYPE) (the MIME type is told by the bytes)
 * </pre>
 * Exit 0, or 1 with the exception on standard error.
 */
public final class TagEditMain {
    private TagEditMain() {}

    public static void main(String[] args) throws Exception {
        try (AsfTagEditor ed = new AsfTagEditor(args[0])) {
            for (int i = 1; i < args.length; i++) {
                String op = args[i].substring(0, args[i].indexOf(':'));
                String rest = args[i].substring(op.length() + 1);
                int eq = rest.indexOf('=');
                switch (op) {
                    case "set": ed.set(rest.substring(0, eq), rest.substring(eq + 1)); break;
                    case "dword": ed.setInt(rest.substring(0, eq), Integer.parseInt(rest.substring(eq + 1))); break;
                    case "remove": ed.remove(rest); break;
                    case "cover": {
                        String[] parts = rest.split(":", 3);
                        ed.setCover(Files.readAllBytes(Paths.get(parts[2])), Integer.parseInt(parts[0]));
                        break;
                    }
                    default: throw new IllegalArgumentException("unknown edit " + args[i]);
                }
            }
            ed.commit();
        } catch (Exception e) {
            e.printStackTrace();
            System.exit(1);
        }
    }
}
