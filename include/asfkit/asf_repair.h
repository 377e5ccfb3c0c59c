/*
 * asfkit: repair of cut, damaged, live and unindexed ASF files.
 *
 * A repair keeps every data packet the packet reader takes whole, byte for
 * byte and in order, and every header object and every index object whose
 * entries still name the right packets byte for byte and in its place. It
 * mends:
 * - the data: packets the reader rejects (a bad error correction byte or
 *   parsing information, opaque data, a first payload that does not fit its
 *   packet or its media object), runs of bytes between packets that are no
 *   packet, and a last packet the file cuts short are removed; a cut last
 *   packet that lost only padding is completed with zeros instead. What
 *   remains of an object that lost a payload is taken out of its packets
 *   (ASF_REPAIR_LOST_OBJECTS). A packet whose later payload headers do not
 *   fit keeps its first payloads: its payload count is lowered to them;
 *   payloads of undeclared streams are kept, as the reader passes them over;
 * - the times: a stream offset against the others is moved back in every
 *   payload where every object of it is late by that much
 *   (ASF_REPAIR_STREAM_OFFSET);
 * - the index: every video stream with key objects gets a Simple Index when
 *   it has none or when its entries point outside the data or at a packet
 *   where no key object of the stream starts, or when packets were removed
 *   in front of them. Entries are one second apart on the time line of the
 *   stored presentation times (the preroll included), entry i naming the
 *   packet that holds the start of the last key object presented at or
 *   before i seconds (the first key object for the entries before it), as
 *   ffmpeg and GStreamer write them. Audio-only files need none. An
 *   Index Object whose entries name packets outside the data, or that were
 *   renumbered, is rewritten (ASF_REPAIR_INDEX_OBJECT);
 * - the counts: File Properties' File Size, Data Packets Count, Play and
 *   Send Duration (when unknown, when the data was cut or packets removed,
 *   or when objects are presented after it: measured from the objects, the
 *   play duration on the stored time line with the preroll included, the
 *   send duration without it), the broadcast flag cleared and the seekable
 *   flag set once every video stream has an index; the Data Object's size
 *   and Total Data Packets; a Header Object child count below the number of
 *   children.
 * A file with nothing to mend is left alone.
 *
 * Typical use:
 *     asf_repair_report_t report;
 *     int r = asf_repair_file(path, NULL, 0, &report, NULL, NULL);
 *     if (r == ASF_REPAIR_OK && report.found == 0) ...nothing to repair...
 *
 * Valid C99 and C++.
 */
#ifndef ASFKIT_ASF_REPAIR_H
#define ASFKIT_ASF_REPAIR_H

#include <stddef.h>
#include <stdint.h>

#include "export.h"
#include "xmedia.h"

ASFKIT_BEGIN_DECLS

/* What a repair finds (asf_repair_report_t.found) and mends (.mended: all
 * but ASF_REPAIR_UNDECLARED_STREAMS). */
#define ASF_REPAIR_BAD_PACKETS 0x0001u    /* data packets the reader rejects */
#define ASF_REPAIR_JUNK 0x0002u           /* bytes between or behind the packets that are no packet */
#define ASF_REPAIR_CUT_PACKET 0x0004u     /* the data ends inside a packet */
#define ASF_REPAIR_PACKET_COUNT 0x0008u   /* File Properties' or the Data Object's packet count */
#define ASF_REPAIR_DATA_SIZE 0x0010u      /* the Data Object's size */
#define ASF_REPAIR_FILE_SIZE 0x0020u      /* File Properties' File Size */
#define ASF_REPAIR_DURATION 0x0040u       /* play and send duration */
#define ASF_REPAIR_BROADCAST 0x0080u      /* the broadcast flag of a file whose counts are now known */
#define ASF_REPAIR_SEEKABLE 0x0100u       /* the seekable flag clear though every video stream has an index */
#define ASF_REPAIR_HEADER_COUNT 0x0200u   /* the Header Object counts fewer children than it holds */
#define ASF_REPAIR_INDEX_MISSING 0x0400u  /* a video stream without a Simple Index */
#define ASF_REPAIR_INDEX_WRONG 0x0800u    /* a Simple Index naming packets outside the data or without a key object */
#define ASF_REPAIR_CUT_OBJECT 0x1000u     /* an object behind the data cut short: dropped */
#define ASF_REPAIR_BAD_PAYLOADS 0x2000u    /* packets whose later payload headers do not fit:
                                              their payload count lowered to the payloads in
                                              front (one byte of the packet changed) */
#define ASF_REPAIR_UNDECLARED_STREAMS 0x4000u /* payloads of streams the header does not declare:
                                                 kept, the reader passes them over (found,
                                                 never mended) */
#define ASF_REPAIR_OBJECT_SIZE 0x8000u    /* a Media Object Size larger than the data on a payload that is
                                             its whole object: set to the payload's length (4 bytes of
                                             the packet changed) */
#define ASF_REPAIR_LOST_OBJECTS 0x10000u  /* media objects that lost payloads or began where a cut
                                             packet is gone (objects_removed): what remains of them is
                                             removed (fragments_removed; their payloads taken out of
                                             their packets, the payloads behind moved up, zero padding,
                                             a packet left with none removed). Past 65,536 such
                                             payloads they stay (fragments_kept): a loss named */
#define ASF_REPAIR_TRAILING_BYTES 0x20000u /* bytes behind the last object that are no object: kept,
                                              a note (trailing_bytes) */
#define ASF_REPAIR_PADDING 0x40000u       /* a Padding Length beyond its packet (the reader skips past the
                                             packets behind it): lowered to the padding the packet holds */
#define ASF_REPAIR_TIMES 0x80000u         /* media objects timed beyond their packet's Send Time and the
                                             preroll by more than 5 s (a damaged time field): reported,
                                             never mended, never a reason to widen the duration (late_times) */
#define ASF_REPAIR_STREAM_OFFSET 0x100000u /* a stream timed as a whole far behind the others (GStreamer's
                                              video 1000 h after its audio): its first object that far
                                              behind the earliest stream's first. Mended where every object
                                              of it, moved back by that much, is presented within 5 s of
                                              its packet's Send Time and the stream lies within one of its
                                              objects of the others' time (or the stated duration): its
                                              presentation times are moved back in every payload (Send
                                              Times left as they are). Otherwise reported, left as stored
                                              (a loss named); the durations and a new index are measured
                                              without it */
#define ASF_REPAIR_INDEX_OBJECT 0x200000u /* an Index Object whose entries do not name packets of the repaired
                                             data (outside it, or renumbered by the repair), or that declares more than it holds: rewritten with
                                             its interval and streams, the entries recomputed from the data */
#define ASF_REPAIR_BACKWARD 0x400000u     /* data packets whose objects run backwards in their stream (an object
                                             started more than 1 s before the latest time of its stream, or
                                             one that repeats an object its stream delivered): reported, kept
                                             as stored, never mended (backward_packets). Behind the Data
                                             Object's stated end such packets are not taken as data
                                             (packets_not_adopted): junk in front of an index, else trailing bytes */

/* What a finding is (asf_repair_report_t.damage, .incomplete, .notes; each
 * found bit is in exactly one):
 * - damage: what a reader loses or is misled by; `asfkit check` reports the
 *   file damaged. Repair mends it, or names the loss it cannot recover
 *   (ASF_REPAIR_UNDECLARED_STREAMS, ASF_REPAIR_TIMES, ASF_REPAIR_BACKWARD;
 *   ASF_REPAIR_LOST_OBJECTS and ASF_REPAIR_STREAM_OFFSET where not mended). The header's
 *   counts and its duration are damage only where the file states them (not
 *   a live recording's placeholders; a duration that objects pass by more
 *   than 5 s);
 * - incomplete: what a live, streamable or unindexed file's header leaves
 *   out or states low (no Simple Index, placeholder counts, no duration, the
 *   broadcast and seekable flags, a low Header Object count). Not damage;
 *   repair completes the header when asked (ASF_REPAIR_COMPLETE) or when it
 *   writes the file for damage;
 * - notes: ASF_REPAIR_FILE_SIZE (a File Size other tag editors leave stale)
 *   and ASF_REPAIR_TRAILING_BYTES. Never a reason to write the file; the
 *   File Size is set when it is written for something else. */

/* Results. */
#define ASF_REPAIR_OK 0
#define ASF_REPAIR_CANNOT_OPEN 1   /* the file cannot be opened (errno tells why) */
#define ASF_REPAIR_NOT_ASF 2       /* it does not start with a Header Object */
#define ASF_REPAIR_MALFORMED 3     /* a header that does not walk to the Data Object, no fixed packet size */
#define ASF_REPAIR_NO_MEMORY 4
#define ASF_REPAIR_IO_FAILED 5     /* a read, write, sync or rename failed (errno tells); the file is as it was */
#define ASF_REPAIR_INVALID 6       /* a null argument, an out_path that is the input */
#define ASF_REPAIR_CHANGED 7       /* the stream changed between the plan and the write; nothing written */
#define ASF_REPAIR_BUSY 8          /* another editor holds the file's lock, or the file changed since
                                      it was read: nothing written */
#define ASF_REPAIR_NOT_SYNCED 9    /* the repaired file is in place, but the system did not confirm
                                      that it reached the disk */

typedef struct asf_repair_report {
    uint32_t found;                /* ASF_REPAIR_* bits: what is wrong */
    uint32_t mended;               /* the bits the repaired file mends */
    int64_t file_size;             /* the file's length */
    int64_t repaired_size;         /* the repaired file's length (file_size when nothing is mended) */
    int64_t packet_size;
    int64_t packets_kept;          /* data packets of the repaired file */
    int64_t packets_removed;       /* packets rejected, and a cut last packet */
    int64_t packets_trimmed;       /* packets kept with their payload count lowered (ASF_REPAIR_BAD_PAYLOADS) */
    int64_t packets_with_undeclared_streams; /* ASF_REPAIR_UNDECLARED_STREAMS */
    int64_t padding_restored;      /* zeros that complete a cut last packet whose payloads are all
                                      there (it is kept then, not removed) */
    int64_t junk_bytes_removed;    /* bytes between or behind the packets that were no packet */
    int64_t bytes_removed;         /* everything removed: packets, junk, cut objects */
    int64_t objects_kept;          /* media objects complete in the kept packets */
    int64_t fragments_kept;        /* media objects that lost a payload, kept as the fragments that remain */
    int video_streams;             /* 0: an audio-only file, which needs no index */
    int indexes_written;           /* Simple Index Objects written, new or in place of a wrong one */
    int64_t index_entries_written; /* their entries together */
    int64_t play_duration;         /* 100-ns units, as the repaired file states it */
    int64_t send_duration;
    uint32_t damage;               /* found bits that are damage (see above) */
    uint32_t incomplete;           /* found bits that leave the file incomplete, not damaged */
    uint32_t notes;                /* found bits that are notes */
    int64_t sizes_mended;          /* ASF_REPAIR_OBJECT_SIZE: Media Object Sizes set to their payload's length */
    int64_t trailing_bytes;        /* ASF_REPAIR_TRAILING_BYTES: bytes kept behind the last object */
    int64_t stated_file_size;      /* File Properties' File Size as the file states it */
    int64_t objects_behind_kept;   /* whole top-level objects behind the data, kept byte for byte */
    int64_t objects_behind_removed; /* objects behind the data cut short and removed */
    int64_t offset_streams;        /* ASF_REPAIR_STREAM_OFFSET: streams so offset, the largest offset */
    int64_t stream_offset_ms;
    int64_t late_times;            /* ASF_REPAIR_TIMES: objects timed beyond their packet's Send Time */
    int64_t paddings_clamped;      /* ASF_REPAIR_PADDING: packets whose Padding Length was lowered */
    int64_t objects_removed;       /* media objects whose first payload lay in the part of a cut
                                      last packet that is gone (lost, ASF_REPAIR_LOST_OBJECTS) */
    int64_t fragments_removed;     /* ASF_REPAIR_LOST_OBJECTS: objects that lost payloads whose
                                      remains were removed from their packets */
    int64_t widest_object_bytes;   /* the most file bytes one complete media object spans: from the
                                      start of the packet of its first payload to the end of its
                                      last (to that packet's end when it is its packet's last
                                      payload); how far a reader starting at a packet may read
                                      for one whole object */
    int index_objects_written;     /* Index Objects rewritten (ASF_REPAIR_INDEX_OBJECT) */
    int64_t index_object_entries_written; /* their entries, every stream's together */
    int64_t backward_packets;      /* ASF_REPAIR_BACKWARD: kept packets whose objects run backwards */
    int64_t packets_not_adopted;   /* packet slots behind the Data Object's stated end, from one whose
                                      objects run backwards on, not taken as data */
    int in_place;                  /* asf_repair_file: 1 when the file was mended in place (header
                                      bytes patched, an index appended), its links and (without
                                      ASF_REPAIR_TOUCH) its modification time kept */
    char error[640];               /* asf_repair_file: what failed, with the path and the
                                      system's reason ("" when nothing did, or before the write) */
} asf_repair_report_t;

/* The one verdict on a file, for `asfkit check` as for repair, from a
 * plan's report: */
#define ASF_VERDICT_OK 0          /* nothing found but notes: repair writes nothing */
#define ASF_VERDICT_INCOMPLETE 1  /* not damaged; repair completes its header when asked
                                     (ASF_REPAIR_COMPLETE; asf_repair_plan always plans it) */
#define ASF_VERDICT_DAMAGED 2     /* damaged; repair mends all of it */
#define ASF_VERDICT_LOSS 3        /* damaged, with a loss repair names and cannot recover
                                     (what it can mend it mends): the repaired file keeps it */
ASFKIT_API int asf_repair_verdict(const asf_repair_report_t *report);

/* One sentence on one found bit, with the report's figures, as both `check`
 * and `repair` print it ("the File Properties' file size, 100 bytes, is not
 * the file's length, 120 bytes"). Writes at most size bytes, NUL included;
 * returns the length of the whole sentence, 0 for a bit not found. */
ASFKIT_API size_t asf_repair_finding_text(const asf_repair_report_t *report, uint32_t bit, char *buf, size_t size);

/* A short lower-case name of one ASF_REPAIR_* bit ("bad_packets", "junk",
 * "cut_packet", "packet_count", "data_size", "file_size", "duration",
 * "broadcast", "seekable", "header_count", "index_missing", "index_wrong",
 * "cut_object", "bad_payloads", "undeclared_streams", "object_size",
 * "lost_objects", "trailing_bytes", "padding", "times", "stream_offset", "index_object",
 * "backward"); null for anything else. A static string. */
ASFKIT_API const char *asf_repair_finding_name(uint32_t bit);

/* Bytes of the repaired file in order: 0 to go on, anything else stops the
 * write. */
typedef int (*asf_repair_write_fn)(void *user, const void *data, size_t size);
/* Progress of a write: bytes done of total. */
typedef void (*asf_repair_progress_fn)(void *user, int64_t done, int64_t total);

/* The plan of a repair: what is wrong with the file read through io, and
 * what the repaired file holds (a whole but incomplete file's header
 * completed, as with ASF_REPAIR_COMPLETE). io must be able to seek; it stays the
 * caller's and must stay open and unchanged until asf_repair_close.
 * Null, with *result (may be null) set, when the file cannot be planned:
 * ASF_REPAIR_NOT_ASF, ASF_REPAIR_MALFORMED, ASF_REPAIR_NO_MEMORY,
 * ASF_REPAIR_IO_FAILED, ASF_REPAIR_INVALID. */
typedef struct asf_repair asf_repair_t;
ASFKIT_API asf_repair_t *asf_repair_plan(xmedia_io_t *io, int *result);
/* Copies the plan's report into *out. */
ASFKIT_API void asf_repair_get_report(const asf_repair_t *plan, asf_repair_report_t *out);
/* Hands the repaired file's bytes (report.repaired_size of them) to write,
 * reading the kept parts from the plan's stream. progress may be null.
 * ASF_REPAIR_OK, ASF_REPAIR_IO_FAILED (a read failed, or write returned
 * non-zero), ASF_REPAIR_CHANGED (the stream is shorter than planned),
 * ASF_REPAIR_NO_MEMORY, ASF_REPAIR_INVALID. */
ASFKIT_API int asf_repair_write(asf_repair_t *plan, asf_repair_write_fn write, void *user,
                                asf_repair_progress_fn progress, void *progress_user);
/* Releases the plan (never the stream). Null: no-op. */
ASFKIT_API void asf_repair_close(asf_repair_t *plan);

#define ASF_REPAIR_DRY_RUN 0x1u   /* plan and report, write nothing */
#define ASF_REPAIR_TOUCH 0x2u     /* an in-place repair sets the modification time (else kept) */
#define ASF_REPAIR_COMPLETE 0x4u  /* also complete a file that is whole but incomplete (verdict
                                     ASF_VERDICT_INCOMPLETE: an index added, placeholder counts, the
                                     duration and the flags stated); without it such a file is
                                     nothing to repair (mended 0, not touched), as `asfkit check`
                                     calls it ok. A damaged file's header is completed either way */

/* Repairs the file at path. With out_path null, where the repair changes
 * only header fields and appends an index (no packet removed or changed),
 * the file is mended in place through the commit module's journaled patch
 * (links, owner and, unless ASF_REPAIR_TOUCH, the modification time kept;
 * report->in_place 1); otherwise the repaired file replaces
 * it through the commit module (a temporary file beside it, synced, renamed
 * over it; owner, mode and links kept as the tag editor keeps them); a file
 * with nothing to mend (mended 0; without ASF_REPAIR_COMPLETE a whole but
 * incomplete file is such a file) is not touched. With out_path the repaired file (a
 * copy when nothing is mended) is written there the same way and path is
 * left alone; an out_path that names path's file (the same path, a hard or
 * symbolic link) is refused with ASF_REPAIR_INVALID and report->error
 * saying so. ASF_REPAIR_DRY_RUN writes nothing. *report (may be null)
 * receives the plan's report, and report->error the commit's failure line.
 * Results as above, ASF_REPAIR_BUSY and ASF_REPAIR_NOT_SYNCED included; on
 * any other failure the file (and out_path) hold what they held. The
 * original is locked against other editors for the whole write, and a file
 * changed between the plan and the write is not overwritten. progress may
 * be null. */
ASFKIT_API int asf_repair_file(const char *path, const char *out_path, unsigned flags, asf_repair_report_t *report,
                               asf_repair_progress_fn progress, void *progress_user);

ASFKIT_END_DECLS

#endif /* ASFKIT_ASF_REPAIR_H */
