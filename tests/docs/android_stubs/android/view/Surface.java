package android.view;

/** Compile-only stand-in. */
public class Surface {
}
