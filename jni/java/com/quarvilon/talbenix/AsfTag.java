package com.quarvilon.talbenix;

/**
 * One attribute of the header with where it stands: its stream (0 for the
 * whole file) and language, as {@link AsfFile#getAllTags()} lists them.
 */
public final class AsfTag {
    /** Value types, as the file numbers them. */
    public static final int TYPE_UNICODE = 0;
    public static final int TYPE_BYTES = 1;
    public static final int TYPE_BOOL = 2;
    public static final int TYPE_DWORD = 3;
    public static final int TYPE_QWORD = 4;
    public static final int TYPE_WORD = 5;
    public static final int TYPE_GUID = 6;

    private final AsfFile owner;
    private final int index;
    private final String name;
    private final int type;
    private final String value;
    private final int stream;
    private final String language;
    private final int size;

    AsfTag(AsfFile owner, int index, String name, int type, String value, int stream, String language, int size) {
        this.owner = owner;
        this.index = index;
        this.name = name;
        this.type = type;
        this.value = value;
        this.stream = stream;
        this.language = language;
        this.size = size;
    }

    /** The name as stored. */
    public String getName() { return name; }
    /** {@link #TYPE_UNICODE} ... {@link #TYPE_GUID}. */
    public int getType() { return type; }
    /**
     * The value as text, as {@link AsfFile#getTags()} shows it; null for a
     * byte array (see {@link #getBytes()}).
     */
    public String getValue() { return value; }
    /** The stream number it belongs to; 0 for the whole file. */
    public int getStream() { return stream; }
    /** Its Language List entry ("en-us"); null for none. */
    public String getLanguage() { return language; }
    /** The size of the value as stored, in bytes. */
    public int getSize() { return size; }

    /**
     * A copy of the value's bytes as stored (UTF-16LE for text,
     * little-endian for numbers), read from the native side now.
     *
     * @throws IllegalStateException when the file is closed
     */
    public byte[] getBytes() { return owner.tagBytes(index); }

    @Override
    public String toString() {
        return name + (stream != 0 ? " (stream " + stream + ")" : "") + (language != null ? " [" + language + "]" : "")
                + " = " + (value != null ? value : size + " bytes");
    }
}
