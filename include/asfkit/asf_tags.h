/*
 * asfkit: tags (every attribute of the header) and cover art, read from a
 * context, and the tag editor, which rewrites the tags of a file by path.
 *
 * Reading:
 *     int n = asf_tag_count(ctx);
 *     for (int i = 0; i < n; ++i) {
 *         const asf_tag_t *t = asf_tag_at(ctx, i);
 *         if (t->type == ASF_TAG_UNICODE) printf("%s = %s\n", t->name, t->text);
 *     }
 *     int i = asf_tag_find(ctx, "WM/AlbumTitle", 0);
 *
 * Editing:
 *     int result;
 *     asf_tag_editor_t *ed = asf_tag_editor_open(path, &result);
 *     asf_tag_t t = {0};
 *     t.name = "WM/AlbumTitle"; t.type = ASF_TAG_UNICODE; t.text = "Album";
 *     asf_tag_editor_set(ed, &t);
 *     result = asf_tag_editor_commit(ed, NULL, NULL);
 *     asf_tag_editor_close(ed);
 *
 * Valid C99 and C++.
 */
#ifndef ASFKIT_ASF_TAGS_H
#define ASFKIT_ASF_TAGS_H

#include <stddef.h>
#include <stdint.h>

#include "asf.h"
#include "export.h"

ASFKIT_BEGIN_DECLS

/* ------------------------------------------------------------------------ */
/* Reading                                                                  */
/* ------------------------------------------------------------------------ */

/* Value types, as the file numbers them. */
#define ASF_TAG_UNICODE 0 /* UTF-16LE text */
#define ASF_TAG_BYTES 1   /* byte array */
#define ASF_TAG_BOOL 2    /* 4 bytes in the Extended Content Description, 2 elsewhere */
#define ASF_TAG_DWORD 3
#define ASF_TAG_QWORD 4
#define ASF_TAG_WORD 5
#define ASF_TAG_GUID 6    /* 16 bytes */

/* The object an attribute stands in. */
#define ASF_TAG_IN_CONTENT_DESCRIPTION 0          /* Title, Author, Copyright, Description, Rating */
#define ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION 1
#define ASF_TAG_IN_METADATA 2                     /* inside the Header Extension */
#define ASF_TAG_IN_METADATA_LIBRARY 3             /* inside the Header Extension */

typedef struct asf_tag {
    const char *name;     /* UTF-8, NUL-terminated; never null */
    int type;             /* ASF_TAG_UNICODE ... ASF_TAG_GUID */
    const char *text;     /* ASF_TAG_UNICODE: the value as UTF-8 (up to its first NUL
                             character); null for the other types */
    uint64_t number;      /* BOOL (0 or 1 as stored), DWORD, QWORD, WORD; 0 otherwise */
    const uint8_t *data;  /* the value's bytes as stored (UTF-16LE for text, little-endian
                             for numbers, the 16 GUID bytes in file order); null when size is 0 */
    uint32_t size;        /* bytes at data */
    int stream;           /* stream number, 0 for the whole file */
    const char *language; /* the Language List's text (e.g. "en-us"), null for none
                             (index 0, no list, or an empty entry) */
    int language_index;   /* the index as stored (Metadata Library), 0 for none; a file
                             without a Language List may hold one: language is then null */
    int object;           /* ASF_TAG_IN_... */
} asf_tag_t;

/* A decoded WM/Picture value. */
typedef struct asf_picture {
    int picture_type;     /* 3 front cover, 4 back cover, 0 other, ... */
    const char *mime;     /* UTF-8, e.g. "image/jpeg" */
    const char *description; /* UTF-8, "" when none */
    const uint8_t *data;  /* the image bytes; null when size is 0 */
    uint32_t size;
    int tag;              /* position of its WM/Picture attribute for asf_tag_at */
} asf_picture_t;

/* The tags are read from the context's stream on the first call of any of
 * these functions (asf_parseheader is not needed before, and its result is
 * not changed), with the stream position restored afterwards; later calls
 * cost nothing, and a read that failed is not tried again for the context.
 * Every attribute of the Content Description (the non-empty ones), the
 * Extended Content Description, the Metadata and the Metadata Library
 * Object, in file order, up to ASF_TAG_MAX_COUNT (those beyond are passed
 * over). An object whose attributes do not fit it, or hold a value of the
 * wrong size for its type, a string of odd length or a WM/Picture that does
 * not decode, gives no attribute at all; the other objects are read as
 * usual. A Language List index beyond the list names no language (as in a
 * file without a list).
 *
 * What a context keeps is bounded by the header: about 24 bytes per
 * attribute plus its name and value as stored, a value of more than 64 KiB
 * being left in the stream until its bytes are asked for; a record returned
 * by asf_tag_at or asf_tag_peek adds its own strings.
 *
 * asf_tag_count: the number of attributes, or -1 when they could not be
 * read (a stream without seek, a read failure, out of memory). The records,
 * their strings and bytes are the context's, valid until asf_destroy. */
#define ASF_TAG_MAX_COUNT 1048576
ASFKIT_API int asf_tag_count(asf_context_t *ctx);
/* Null when i is out of range, the tags could not be read, or the bytes of
 * a value left in the stream cannot be read now (a later call tries again). */
ASFKIT_API const asf_tag_t *asf_tag_at(asf_context_t *ctx, int i);
/* The record asf_tag_at returns, without reading the bytes of a value left
 * in the stream: data is then null (size still its length) until asf_tag_at
 * has read them, into the same record. Text is always there. */
ASFKIT_API const asf_tag_t *asf_tag_peek(asf_context_t *ctx, int i);
/* Position of the first attribute at or after `from` whose name equals
 * `name` exactly (case matters); -1 when none. Reads no value. */
ASFKIT_API int asf_tag_find(asf_context_t *ctx, const char *name, int from);

/* Every WM/Picture attribute of type ASF_TAG_BYTES, decoded, in file order;
 * same loading rule and ownership as the tags. -1 when they could not be
 * read. The type, MIME type, description and size of each are read with the
 * tags; the image bytes only when asf_picture_at first asks for them (they
 * lie inside its attribute's value, which asf_tag_at then gives as well).
 * asf_picture_at: null when i is out of range or the bytes cannot be read
 * now (a later call tries again). */
ASFKIT_API int asf_picture_count(asf_context_t *ctx);
ASFKIT_API const asf_picture_t *asf_picture_at(asf_context_t *ctx, int i);
/* The record asf_picture_at returns, without reading the image: data is
 * null until asf_picture_at has read it, into the same record. */
ASFKIT_API const asf_picture_t *asf_picture_peek(asf_context_t *ctx, int i);
/* Copies up to size bytes of picture i's image, from offset on, into buf,
 * without holding the image: a picture of any size can be written out in
 * blocks (the stream position is restored). The number of bytes copied (0
 * at or past the image's end), or -1 when i or offset is out of range, the
 * tags could not be read or a read failed. */
ASFKIT_API int64_t asf_picture_read(asf_context_t *ctx, int i, int64_t offset, void *buf, size_t size);

/* ------------------------------------------------------------------------ */
/* Well-known meanings                                                      */
/* ------------------------------------------------------------------------ */

/* What players show as title, artist, album, ...: each meaning is stored
 * under several names, by different writers (the Content Description's
 * fields, the WM/ names, the lower-case copies ffmpeg writes). The library
 * keeps the one table of them: asf_tag_meaning_of tells what a name means,
 * asf_tag_find_meaning which value a reader shows, and the editor's
 * asf_tag_editor_set_meaning / asf_tag_editor_remove_meaning change every
 * copy at once, so that every reader shows the new value alone. The asfkit
 * tool and the Java classes use them. */
#define ASF_MEANING_TITLE 0
#define ASF_MEANING_ARTIST 1
#define ASF_MEANING_ALBUM 2
#define ASF_MEANING_ALBUM_ARTIST 3
#define ASF_MEANING_GENRE 4
#define ASF_MEANING_YEAR 5
#define ASF_MEANING_TRACK 6
#define ASF_MEANING_DISC 7
#define ASF_MEANING_COMPOSER 8
#define ASF_MEANING_LYRICS 9
#define ASF_MEANING_COMMENT 10
#define ASF_MEANING_COPYRIGHT 11
#define ASF_MEANING_COVER 12 /* the WM/Picture pictures: the front cover */
#define ASF_MEANING_COUNT 13

typedef struct asf_tag_meaning {
    int meaning;              /* ASF_MEANING_... */
    const char *key;          /* for scripts and JSON: "title", "album_artist", ... */
    const char *label;        /* for people: "title", "album artist", ... */
    const char *const *names; /* every attribute name it is stored under, null-terminated,
                                 in the order readers prefer them; names[0] is where a new
                                 value goes ("Title", "WM/AlbumTitle", "WM/Picture", ...) */
    const char *zero_based;   /* a name holding the value counted from 0 ("WM/Track" for the
                                 track), null for none */
    int text_only;            /* 1 when names[0] is a Content Description field, which holds
                                 text only (title, artist, comment, copyright) */
} asf_tag_meaning_t;

/* The table's record of a meaning (static, never freed); null out of range. */
ASFKIT_API const asf_tag_meaning_t *asf_tag_meaning(int meaning);
/* The meaning of a name: a key or label ("album artist", "album_artist") or
 * one of the names it is stored under ("WM/AlbumTitle", "Title", "date"),
 * compared without regard to ASCII case; "cover" and "WM/Picture" give
 * ASF_MEANING_COVER. -1 for any other name (and null). */
ASFKIT_API int asf_tag_meaning_of(const char *name);
/* Position (for asf_tag_at) of the value a reader shows for the meaning:
 * the first whole-file value (stream 0) that is not a byte array nor empty
 * text, under the first of the meaning's names that holds one; else, for a
 * meaning with a zero_based name, its first numeric value (a number, or text
 * of decimal digits), which shows as one more. For ASF_MEANING_COVER the
 * WM/Picture attribute of asf_picture_cover. -1 when there is none, the
 * tags cannot be read, or the meaning is out of range. Reads no value
 * left in the stream. */
ASFKIT_API int asf_tag_find_meaning(asf_context_t *ctx, int meaning);
/* How a reader shows the value at position i (for asf_tag_peek) that
 * asf_tag_find_meaning gave for the meaning: 1 when it is the meaning's
 * zero_based value (WM/Track counts from 0), with *shown set to the number
 * readers show, one more than the one stored (a number, or text of decimal
 * digits); 0 when it is shown as stored, i is out of range, or the meaning
 * has no such name. The tool and Java show the track through it. */
ASFKIT_API int asf_tag_meaning_shown_number(asf_context_t *ctx, int meaning, int i, uint64_t *shown);
/* Position (for asf_picture_at) of the cover a reader shows: the first
 * front cover (picture type 3), else the first picture; -1 when the file
 * has none or the pictures cannot be read. */
ASFKIT_API int asf_picture_cover(asf_context_t *ctx);

/* ------------------------------------------------------------------------ */
/* Editing                                                                  */
/* ------------------------------------------------------------------------ */

/* Results of the editor functions. */
#define ASF_TAGS_OK 0
#define ASF_TAGS_CANNOT_OPEN 1 /* the path cannot be opened for reading and writing */
#define ASF_TAGS_MALFORMED 2   /* not an ASF file, a header that does not walk, no Data Object
                                  behind it, or a tag object that does not decode */
#define ASF_TAGS_INVALID 3     /* a bad argument: no name, an unknown type, a value that no
                                  object can hold, a name or language over 65,535 bytes */
#define ASF_TAGS_NO_MEMORY 4   /* also: a file of more than ASF_TAG_MAX_COUNT attributes */
#define ASF_TAGS_IO_FAILED 5   /* a read, write, sync or rename failed (a full disk, a file size
                                  limit): the path still holds the file as it was */
#define ASF_TAGS_BUSY 6        /* the file is being edited: another editor held its lock for the
                                  whole wait (3 s), or another program changed it since the
                                  editor read it (another header; a length or modification time
                                  that moved during the commit; a new file renamed over it):
                                  nothing written. Open it again and redo the edits. */
#define ASF_TAGS_NOT_SYNCED 7  /* the edit is written, but the system did not confirm that it
                                  reached the disk (a failed sync), or a write failed after the
                                  in-place write began: the new tags are then kept in the
                                  journal, which the next open applies. Not "as it was". */

typedef struct asf_tag_editor asf_tag_editor_t;

/* Progress of a commit that moves the data: bytes copied so far and in all.
 * Called now and then from inside asf_tag_editor_commit. */
typedef void (*asf_tag_progress_fn)(void *user, int64_t done, int64_t total);

/* Reads the header of the file at `path` (UTF-8) and holds its tags for
 * editing. Null on failure, with the reason in *result (may be null):
 * ASF_TAGS_CANNOT_OPEN also for what is not a regular file (a FIFO or a
 * device is refused without being opened). A journal an interrupted commit
 * left beside the file is applied first (see asf_tag_recover). */
ASFKIT_API asf_tag_editor_t *asf_tag_editor_open(const char *path, int *result);
/* The same through a descriptor the caller owns and keeps open until
 * asf_tag_editor_close (Android's ParcelFileDescriptor): opened for reading
 * and writing, of a regular file. journal_path (required) names the journal
 * file the commits write beside their in-place writes, in a directory the
 * caller may write (an app's cache directory); it must be the same path
 * whenever this file is edited or recovered, and the caller must not
 * remove it. A journal found there is applied first. The descriptor's
 * offset is never used or moved. Every commit through a descriptor writes
 * in place (there is no name to rename a new file to): an edit the padding
 * cannot absorb moves everything behind the header through the journal. */
ASFKIT_API asf_tag_editor_t *asf_tag_editor_open_fd(int fd, const char *journal_path, int *result);
/* The attributes as they stand after the edits so far, in order (the same
 * records as asf_tag_at; the object field says where each is placed once
 * committed, or where it stands). Valid until the next editor call. */
ASFKIT_API int asf_tag_editor_count(asf_tag_editor_t *ed);
ASFKIT_API const asf_tag_t *asf_tag_editor_at(asf_tag_editor_t *ed, int i);
/* Adds a value. Input fields: name, type, text (UTF-8, for ASF_TAG_UNICODE),
 * number (BOOL, DWORD, QWORD, WORD), data and size (BYTES, GUID: 16 bytes),
 * stream, language (null or "" for none); object is ignored: the value is
 * placed by the rules in the README (Content Description for its five
 * names, Extended Content Description for whole-file values, Metadata for
 * per-stream ones, Metadata Library for what those cannot hold). */
ASFKIT_API int asf_tag_editor_add(asf_tag_editor_t *ed, const asf_tag_t *tag);
/* Replaces: the first value of the same name, stream and language takes
 * the new value where it stands (when its object can hold it), the other
 * values of that name, stream and language go; adds it when there is none. */
ASFKIT_API int asf_tag_editor_set(asf_tag_editor_t *ed, const asf_tag_t *tag);
/* Replaces every value of the same name and stream, whatever its language,
 * by this one value, placed as asf_tag_editor_add places a new one (so a
 * value the Extended Content Description can hold goes there, where readers
 * that look nowhere else find it): what a user means by setting a tag.
 * asf_tag_editor_set keeps values of other languages. */
ASFKIT_API int asf_tag_editor_replace_all(asf_tag_editor_t *ed, const asf_tag_t *tag);
/* Replaces the value at position i of asf_tag_editor_at with the record's
 * (name, stream and language included), where it stands; ASF_TAGS_INVALID
 * when its object cannot hold the new value or i is out of range. */
ASFKIT_API int asf_tag_editor_replace_at(asf_tag_editor_t *ed, int i, const asf_tag_t *tag);
/* Removes every value named `name` (exactly) of `stream`, or of every stream
 * when stream is -1. *removed (may be null) receives how many went. */
ASFKIT_API int asf_tag_editor_remove(asf_tag_editor_t *ed, const char *name, int stream, int *removed);
/* Removes the value at position i of asf_tag_editor_at (the later ones move
 * up by one); ASF_TAGS_INVALID when i is out of range. */
ASFKIT_API int asf_tag_editor_remove_at(asf_tag_editor_t *ed, int i);
/* Adds a WM/Picture value made of the record's type, mime, description,
 * data and size (the tag field is ignored). */
ASFKIT_API int asf_tag_editor_add_picture(asf_tag_editor_t *ed, const asf_picture_t *picture);
/* Sets a well-known meaning (not ASF_MEANING_COVER) to the value's type
 * and value (the input fields of asf_tag_editor_add but name, stream and
 * language: a meaning is a whole-file value without a language): the value
 * replaces every value of names[0] (placed as asf_tag_editor_replace_all
 * places it) and of each other name the file holds for the whole file, and
 * the zero_based name's values go. Text that is empty removes the meaning
 * as asf_tag_editor_remove_meaning does. ASF_TAGS_INVALID for a meaning out
 * of range, the cover, or a type other than text for a text_only meaning. */
ASFKIT_API int asf_tag_editor_set_meaning(asf_tag_editor_t *ed, int meaning, const asf_tag_t *value);
/* Removes every whole-file value of every name of the meaning (the
 * zero_based one too); for ASF_MEANING_COVER every front cover (picture
 * type 3). *removed (may be null) receives how many went. */
ASFKIT_API int asf_tag_editor_remove_meaning(asf_tag_editor_t *ed, int meaning, int *removed);
/* Replaces every picture of the record's picture_type by this one (added
 * as asf_tag_editor_add_picture adds it): setting the front cover keeps the
 * back cover and the other pictures. */
ASFKIT_API int asf_tag_editor_set_cover(asf_tag_editor_t *ed, const asf_picture_t *picture);
/* Writes the edits. The commit takes an exclusive advisory lock on the file
 * (an open file description lock, else flock) for its whole length and
 * waits up to 3 s for another editor's (ASF_TAGS_BUSY after that), then
 * checks that the file still starts with the header the editor read
 * (ASF_TAGS_BUSY if not), and writes in one of three ways:
 *   - an edit that the header's Padding Objects absorb rewrites the header
 *     in place and nothing behind it moves; only the span that changes is
 *     written: inside one 4096-byte page by one write, a longer one through
 *     a journal, a file beside it named .NAME.asfkit-journal (or the
 *     descriptor's journal path) that holds the span, is synced before the
 *     file is touched, and is removed once the file is synced;
 *   - otherwise, by path, the whole file is written anew to a temporary
 *     file in the same directory (unnamed where the file system allows,
 *     else .NAME.asfkit-XXXXXX), with a fresh Padding Object for later
 *     edits, synced, given the original's owner, extended attributes and
 *     mode (set-id bits included, where the process may set them), and
 *     renamed over the original once its length and modification time are
 *     seen unchanged (a file that grew meanwhile: ASF_TAGS_BUSY);
 *   - a file with several hard links (which must keep its inode) and a
 *     descriptor's file are rewritten in place instead: the journal then
 *     also records each block of the region behind the header as it moves.
 * A kill or a power cut at any instant leaves the old file or the new one,
 * or a journal from which the next open (asf_tag_editor_open, asf_tag_recover,
 * the asfkit tool and the Java classes) completes the new one. A moving
 * commit that would exceed the process's file size limit (RLIMIT_FSIZE)
 * fails first with ASF_TAGS_IO_FAILED. Temporary files a killed commit
 * left beside the file are removed. progress may be null. Afterwards the
 * editor holds the file as written (a commit with no edit since writes
 * nothing); after a failure it keeps the edits, which a second commit
 * tries again. Results: ASF_TAGS_OK, ASF_TAGS_NOT_SYNCED (written, see
 * above), or a failure that wrote nothing: asf_tag_editor_error says which
 * step failed on which path, and why. */
ASFKIT_API int asf_tag_editor_commit(asf_tag_editor_t *ed, asf_tag_progress_fn progress, void *user);
/* The last commit's failure in one line, with the step, the path and the
 * system's reason ("cannot create a temporary file in 'music': Permission
 * denied"); "" after a commit that succeeded. The editor's, valid until its
 * next call; "" for null. */
ASFKIT_API const char *asf_tag_editor_error(const asf_tag_editor_t *ed);

/* An in-place commit (a header the padding absorbs, wider than one 512-byte
 * sector; a descriptor's or a hard-linked file's moving edit) marks the
 * file while it is in neither its old nor its new state: its first sector
 * then carries an identifier that no reader takes for an ASF header (every
 * reader refuses the file rather than read it torn), the file's identity
 * and the path of the commit's journal. The commit removes the mark with
 * its last write; a kill or a power cut leaves it, and the next opener that
 * may write the file completes the edit from the journal.
 *
 * asf_tag_recover completes such an edit of the file at `path` (it needs the
 * right to write the file; the journal must be a regular file of one link,
 * mode 0600, owned by the file's owner or the caller, naming this file's
 * device and inode, its checksums and plan whole, the file's bytes the old
 * or the new ones: anything else is never applied and never removed), and
 * removes a journal an edit of this file left behind once the file holds
 * exactly the old or the new bytes it names. Costs an open and a 512-byte
 * read when there is nothing. ASF_TAGS_OK when nothing was pending or it
 * was dealt with; ASF_TAGS_BUSY when the file holds an interrupted edit this
 * call cannot complete (no right to write it; a journal missing or not to
 * be trusted), when another editor holds it beyond the wait, or when what
 * lies at the journal's name is not this file's journal; ASF_TAGS_IO_FAILED
 * when the completion failed (mark and journal kept). */
ASFKIT_API int asf_tag_recover(const char *path);
/* The same for a descriptor (read-write) and the journal path its editor
 * was given. */
ASFKIT_API int asf_tag_recover_fd(int fd, const char *journal_path);

/* What a recovery found and did, for a caller that reports it. */
#define ASF_TAG_RECOVERY_NONE 0    /* nothing was pending */
#define ASF_TAG_RECOVERY_APPLIED 1 /* an interrupted edit was completed: the file holds the new tags */
#define ASF_TAG_RECOVERY_KEPT 2    /* a mark or a journal was left as it is: message says why */
#define ASF_TAG_RECOVERY_REMOVED 3 /* a journal this file's edit left behind was removed: message says why */
typedef struct asf_tag_recovery {
    int outcome;        /* ASF_TAG_RECOVERY_... */
    char message[640];  /* one line, UTF-8, naming the file (and the journal) */
} asf_tag_recovery_t;
/* asf_tag_recover and asf_tag_recover_fd with their report (found may be
 * null); the same results. */
ASFKIT_API int asf_tag_recover_report(const char *path, asf_tag_recovery_t *found);
ASFKIT_API int asf_tag_recover_fd_report(int fd, const char *journal_path, asf_tag_recovery_t *found);
/* For an opener that only reads (the asfkit tool's reading commands and
 * Java's AsfFile do this): ASF_TAGS_BUSY, with the line every asfkit opener
 * gives ("'NAME' holds an interrupted edit: open it with write access to
 * complete it") in message (size bytes, may be null), when the file carries
 * the mark of an interrupted edit; else ASF_TAGS_OK (also when it cannot be
 * opened: the reader's own open says why). Never writes; one open and one
 * 512-byte read. */
ASFKIT_API int asf_tag_edit_pending(const char *path, char *message, size_t size);
ASFKIT_API int asf_tag_edit_pending_fd(int fd, char *message, size_t size);
/* What an entry of a folder (a name, no slash) is to asfkit's edits:
 * ASF_TAG_LEFTOVER_TEMP, a temporary file of a moving edit (of the file
 * named file_name in that folder; of any file when file_name is null),
 * ASF_TAG_LEFTOVER_JOURNAL, an in-place edit's journal,
 * ASF_TAG_LEFTOVER_OLD_JOURNAL, a journal of an earlier version (never
 * applied), else ASF_TAG_LEFTOVER_NONE. The name alone is looked at (only
 * string work, so a signal handler may ask): whether such a file is stale,
 * or another program's, is for its lock to say. */
#define ASF_TAG_LEFTOVER_NONE 0
#define ASF_TAG_LEFTOVER_TEMP 1
#define ASF_TAG_LEFTOVER_JOURNAL 2
#define ASF_TAG_LEFTOVER_OLD_JOURNAL 3
ASFKIT_API int asf_tag_leftover(const char *entry, const char *file_name);
/* Releases the editor (null: nothing). */
ASFKIT_API void asf_tag_editor_close(asf_tag_editor_t *ed);

ASFKIT_END_DECLS

#endif /* ASFKIT_ASF_TAGS_H */
