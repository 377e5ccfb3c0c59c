package android.net;

/** Compile-only stand-in: the members the manual's examples use. */
public abstract class Uri {
    public static Uri parse(String uri) { return null; }
}
