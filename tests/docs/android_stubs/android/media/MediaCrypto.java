package android.media;

/** Compile-only stand-in. */
public final class MediaCrypto {
}
