package com.quarvilon.talbenix;

/**
 * One picture of a file's tags (a WM/Picture attribute): its facts at once,
 * its image bytes on demand ({@link #getData()}), while the file is open.
 */
public final class AsfPicture {
    /** Picture types as the attribute numbers them (those of ID3v2's APIC). */
    public static final int TYPE_OTHER = 0;
    public static final int TYPE_FRONT_COVER = 3;
    public static final int TYPE_BACK_COVER = 4;

    private final AsfFile owner;
    private final int index;
    private final int type;
    private final String mimeType;
    private final String description;
    private final int size;

    AsfPicture(AsfFile owner, int index, int type, String mimeType, String description, int size) {
        this.owner = owner;
        this.index = index;
        this.type = type;
        this.mimeType = mimeType;
        this.description = description;
        this.size = size;
    }

    /** The image's MIME type as stored ("image/jpeg", "image/png", ...). */
    public String getMimeType() { return mimeType; }
    /** The picture type: 3 front cover, 4 back cover, 0 other, ... */
    public int getType() { return type; }
    /** The description; "" when none. */
    public String getDescription() { return description; }
    /** The image's size in bytes. */
    public int getSize() { return size; }

    /**
     * A copy of the image bytes, read from the native side now.
     *
     * @throws IllegalStateException when the file is closed
     */
    public byte[] getData() { return owner.pictureData(index); }

    @Override
    public String toString() {
        return "picture type " + type + " " + mimeType + " " + size + " bytes";
    }
}
