/*
 * asfkit: the ASF demuxer.
 *
 * Typical use:
 *     xmedia_io_t *io = asf_file_io_open(path, O_RDONLY);
 *     asf_context_t *ctx = asf_create(io, asf_utf16le_to_utf8);
 *     if (asf_parseheader(ctx) == 0) {
 *         xmedia_packet_t *pkt;
 *         int r;
 *         do {
 *             pkt = NULL;
 *             r = asf_parse(ctx, &pkt);
 *             if (pkt) { ... asf_packet_unref(pkt); }
 *         } while (r != 1);
 *     }
 *     asf_destroy(ctx);
 *     asf_file_io_close(io);
 *
 * Units: file durations and the index interval are 100-nanosecond units; the
 * preroll, payload presentation times, asf_duration and asf_packet_pts are
 * milliseconds; a packet's pts/dts fields and every seek time are
 * microseconds.
 *
 * Valid C99 and C++. The record layouts are part of the interface.
 */
#ifndef ASFKIT_ASF_H
#define ASFKIT_ASF_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "export.h"
#include "xmedia.h"

ASFKIT_BEGIN_DECLS

/* ------------------------------------------------------------------------ */
/* GUIDs                                                                    */
/* ------------------------------------------------------------------------ */

/* A GUID as its 16 bytes in file order (Data1, Data2, Data3 little-endian,
 * then Data4), compared bytewise. */
typedef struct asf_guid {
    uint8_t bytes[16];
} asf_guid_t;

/* Rows of the library's GUID table. A row number identifies a GUID across
 * the API (asf_check_guid, the header object editor, the payload extension
 * lookup). Rows 1 and 34 carry the same GUID. */
typedef enum asf_guid_id {
    ASF_Unknown = 0,
    ASF_Header_Object = 1,
    ASF_Data_Object = 2,
    ASF_Simple_Index_Object = 3,
    ASF_Index_Object = 4,
    ASF_Media_Object_Index_Object = 5,
    ASF_Timecode_Index_Object = 6,
    ASF_File_Properties_Object = 7,
    ASF_Stream_Properties_Object = 8,
    ASF_Header_Extension_Object = 9,
    ASF_Codec_List_Object = 10,
    ASF_Script_Command_Object = 11,
    ASF_Marker_Object = 12,
    ASF_Bitrate_Mutual_Exclusion_Object = 13,
    ASF_Error_Correction_Object = 14,
    ASF_Content_Description_Object = 15,
    ASF_Extended_Content_Description_Object = 16,
    ASF_Content_Branding_Object = 17,
    ASF_Stream_Bitrate_Properties_Object = 18,
    ASF_Content_Encryption_Object = 19,
    ASF_Extended_Content_Encryption_Object = 20,
    ASF_Digital_Signature_Object = 21,
    ASF_Padding_Object = 22,
    ASF_Extended_Stream_Properties_Object = 23,
    ASF_Advanced_Mutual_Exclusion_Object = 24,
    ASF_Group_Mutual_Exclusion_Object = 25,
    ASF_Stream_Prioritization_Object = 26,
    ASF_Bandwidth_Sharing_Object = 27,
    ASF_Language_List_Object = 28,
    ASF_Metadata_Object = 29,
    ASF_Metadata_Library_Object = 30,
    ASF_Index_Parameters_Object = 31,
    ASF_Media_Object_Index_Parameters_Object = 32,
    ASF_Timecode_Index_Parameters_Object = 33,
    ASF_Compatibility_Object = 34,
    ASF_Advanced_Content_Encryption_Object = 35,
    ASF_Audio_Media = 36,
    ASF_Video_Media = 37,
    ASF_Command_Media = 38,
    ASF_JFIF_Media = 39,
    ASF_Degradable_JPEG_Media = 40,
    ASF_File_Transfer_Media = 41,
    ASF_Binary_Media = 42,
    ASF_Web_Stream_Media_Subtype = 43,
    ASF_Web_Stream_Format = 44,
    ASF_No_Error_Correction = 45,
    ASF_Audio_Spread = 46,
    ASF_Reserved_1 = 47,
    ASF_Content_Encryption_System_Windows_Media_DRM_Network_Devices = 48,
    ASF_Reserved_2 = 49,
    ASF_Reserved_3 = 50,
    ASF_Reserved_4 = 51,
    ASF_Mutex_Language = 52,
    ASF_Mutex_Bitrate = 53,
    ASF_Mutex_Unknown = 54,
    ASF_Bandwidth_Sharing_Exclusive = 55,
    ASF_Bandwidth_Sharing_Partial = 56,
    ASF_Payload_Extension_System_Timecode = 57,
    ASF_Payload_Extension_System_File_Name = 58,
    ASF_Payload_Extension_System_Content_Type = 59,
    ASF_Payload_Extension_System_Pixel_Aspect_Ratio = 60,
    ASF_Payload_Extension_System_Sample_Duration = 61,
    ASF_Payload_Extension_System_Encryption_Sample_ID = 62,
    ASF_Protection_System_Identifier_Object = 63,
    ASF_Content_Protection_System_Microsoft_PlayReady = 64,
    ASF_StreamType_PlayReady_Encrypted_Command_Media = 65,
    ASF_GUID_COUNT = 66
} asf_guid_id;

/* ------------------------------------------------------------------------ */
/* Records                                                                  */
/* ------------------------------------------------------------------------ */

/* One stream of the file, one per Stream Properties Object. */
struct asf_stream {
    asf_guid_t stream_type;            /* ASF_Audio_Media, ASF_Video_Media, ... */
    asf_guid_t error_correction_type;  /* ASF_Audio_Spread, ASF_No_Error_Correction, ... */
    uint16_t flags;                    /* stream number: flags & 0x7f */
    xmedia_stream_t info;              /* codec parameters; blocks owned */
    /* audio spread (de-interleaving) parameters; 1 when not spread */
    uint16_t ds_packet_size;
    uint16_t ds_chunk_size;
    uint8_t ds_span;
    /* Extended Stream Properties */
    int has_ext_props;
    int max_object_size;
    /* media object under assembly */
    int object_number;
    int object_left;
    int object_pts;
    xmedia_packet_t *packet;           /* one reference held; null when none */
    /* Simple Index */
    int64_t index_interval;            /* 100-ns units */
    uint32_t index_count;
    uint32_t *index;                   /* packet number per entry; owned */
    asf_stream_t *next;
    int mutex_index;                   /* video 0; audio 0, 1, 2, ... in list order */
};

/* Converts count bytes of UTF-16LE to a NUL-terminated UTF-8 string whose
 * release is the caller's business (asf_utf16le_to_utf8 uses malloc). */
typedef char *(*asf_utf8_convert_fn)(const void *utf16le, int count);

/* The demuxer context. Created by asf_create, released by asf_destroy. The
 * byte stream is used, never owned. */
typedef struct asf_context {
    xmedia_io_t *io;
    /* File Properties */
    int64_t data_packets_count;
    int64_t play_duration;             /* 100-ns units */
    int64_t preroll;                   /* milliseconds */
    uint32_t flags;
    uint32_t max_packet_size;
    uint8_t broadcast;
    /* streams: the head is the stream declared last */
    int stream_count;
    asf_stream_t *streams;
    asf_stream_t *video_stream;        /* first video stream to complete an object */
    int64_t total_packets;             /* Data Object's Total Data Packets */
    int streaming;
    int64_t data_offset;               /* first data packet */
    int64_t data_size;                 /* Data Object's Object Size */
    int64_t packets_left;              /* packet budget; 0 = end */
    /* data packet parser state */
    uint32_t packet_left;
    int packet_used;
    uint8_t length_type_flags;
    uint8_t property_flags;
    int packet_length;
    int sequence;
    int padding_length;
    uint8_t payload_stream;
    uint8_t payload_key;
    int object_number;
    uint32_t object_offset;
    uint32_t object_size;
    uint32_t replicated_length;
    uint8_t replicated_data[32];
    void *replicated_heap;
    uint32_t payload_length;
    int presentation_time;             /* milliseconds; -1 none */
    int8_t payloads_left;
    uint8_t payload_length_type;
    /* metadata: raw UTF-16LE blocks of the Content Description Object */
    asf_utf8_convert_fn utf8_convert;
    void *title;
    void *author;
    void *copyright;
    void *description;
    int title_len;
    int author_len;
    int copyright_len;
    int description_len;
    int has_playready;
    /* payload extension systems per stream slot (list position): GUID rows
     * 57..62 or 0, and each system's data size */
    uint8_t ext_ids[8][256];
    uint8_t ext_sizes[8][256];
} asf_context_t;

/* ------------------------------------------------------------------------ */
/* Context life cycle and accessors                                         */
/* ------------------------------------------------------------------------ */

/* A new context over io, which stays the caller's (close it after
 * asf_destroy). Null for a null stream or when memory is exhausted. convert
 * may be null. */
ASFKIT_API asf_context_t *asf_create(xmedia_io_t *io, asf_utf8_convert_fn convert);
/* Drops packet parser and assembly state; call after repositioning the stream
 * at a packet boundary. */
ASFKIT_API void asf_reset(asf_context_t *ctx);
/* Releases the context and all it owns, never the stream. Null: no-op. */
ASFKIT_API void asf_destroy(asf_context_t *ctx);

/* Non-zero: packets follow each other back to back, not on the packet-size
 * grid. Returns ctx. */
ASFKIT_API asf_context_t *asf_set_streaming(asf_context_t *ctx, int streaming);
ASFKIT_API int asf_is_streaming(asf_context_t *ctx);

ASFKIT_API int asf_is_broadcast(asf_context_t *ctx);
ASFKIT_API int asf_preroll(asf_context_t *ctx);
/* Play duration in milliseconds minus the preroll. */
ASFKIT_API int64_t asf_duration(asf_context_t *ctx);
ASFKIT_API int asf_max_packet_size(asf_context_t *ctx);
ASFKIT_API int asf_stream_count(asf_context_t *ctx);
/* Stream at list position index (0 = declared last), null when out of range.
 * The context keeps the record until asf_destroy. */
ASFKIT_API asf_stream_t *asf_stream(asf_context_t *ctx, int index);
/* The stream with this stream number (1..127), null when there is none.
 * Of several records with one number, the one its payloads go to (the one
 * declared last). The context keeps the record until asf_destroy. */
ASFKIT_API asf_stream_t *asf_stream_by_number(asf_context_t *ctx, int number);
ASFKIT_API int asf_has_playready(asf_context_t *ctx);
/* The Data Object's fixed header (GUID, Object Size, File ID, Total Data
 * Packets, reserved): the first packet stands this many bytes into it. */
#define ASF_DATA_OBJECT_HEADER_SIZE 50
ASFKIT_API int64_t asf_dataobject_offset(asf_context_t *ctx);
/* First byte behind the Data Object: data_offset + data_size -
 * ASF_DATA_OBJECT_HEADER_SIZE. */
ASFKIT_API int64_t asf_indexobject_offset(asf_context_t *ctx);

/* Raw UTF-16LE strings (null when absent; the context keeps them); *len
 * receives the byte length. */
ASFKIT_API void *asf_meta_title(asf_context_t *ctx, int *len);
ASFKIT_API void *asf_meta_author(asf_context_t *ctx, int *len);
ASFKIT_API void *asf_meta_copyright(asf_context_t *ctx, int *len);
ASFKIT_API void *asf_meta_description(asf_context_t *ctx, int *len);
/* The converter's result (the caller's to release), or a shared static empty
 * string (never release it) when the string is absent or there is no
 * converter. asf_meta_copyright_utf8 returns null when a copyright exists
 * but there is no converter. */
ASFKIT_API char *asf_meta_title_utf8(asf_context_t *ctx);
ASFKIT_API char *asf_meta_author_utf8(asf_context_t *ctx);
ASFKIT_API char *asf_meta_copyright_utf8(asf_context_t *ctx);
ASFKIT_API char *asf_meta_description_utf8(asf_context_t *ctx);
ASFKIT_API int asf_meta_has_title(asf_context_t *ctx);
ASFKIT_API int asf_meta_has_author(asf_context_t *ctx);
ASFKIT_API int asf_meta_has_copyright(asf_context_t *ctx);
ASFKIT_API int asf_meta_has_description(asf_context_t *ctx);

ASFKIT_API int asf_stream_id(asf_stream_t *st);
ASFKIT_API int asf_stream_type(asf_stream_t *st);        /* 1 audio, 2 video, 0 other */
ASFKIT_API int asf_stream_codec(asf_stream_t *st);
ASFKIT_API int asf_stream_bitrate(asf_stream_t *st);
ASFKIT_API int asf_stream_audio_channels(asf_stream_t *st);
ASFKIT_API int asf_stream_audio_bits(asf_stream_t *st);
ASFKIT_API int asf_stream_audio_samplerate(asf_stream_t *st);
ASFKIT_API int asf_stream_video_width(asf_stream_t *st);
ASFKIT_API int asf_stream_video_height(asf_stream_t *st);
/* The sample-rate field: no field of the file gives a frame rate, so this is
 * 0 for video streams. */
ASFKIT_API int asf_stream_video_fps(asf_stream_t *st);
ASFKIT_API int asf_stream_mutex_index(asf_stream_t *st);
/* The Type-Specific Data as stored (null when empty); *size receives its
 * length. The stream keeps the block. */
ASFKIT_API void *asf_stream_decoderinfo(asf_stream_t *st, int *size);
/* Maximum Object Size of the Extended Stream Properties, else the packet
 * size. */
ASFKIT_API int asf_stream_buffer_size(asf_stream_t *st, asf_context_t *ctx);

/* ------------------------------------------------------------------------ */
/* GUID probes                                                              */
/* ------------------------------------------------------------------------ */

/* Reads 16 bytes into guid in file order. Returns what the read of the last
 * six gave (6 when whole); a short read sets io->error. */
ASFKIT_API int64_t asf_get_guid(xmedia_io_t *io, asf_guid_t *guid);
/* Reads an object header: 1 when its GUID is that of the row, else 0; *size
 * receives its Object Size either way. */
ASFKIT_API int asf_check_guid(asf_context_t *ctx, int row, int64_t *size);
/* Size of the first object of the file plus 50 (low 32 bits). */
ASFKIT_API int asf_get_headersize(asf_context_t *ctx);
/* 1 when the 16 bytes at the current position are the Header Object GUID. */
ASFKIT_API int asf_check(asf_context_t *ctx);

/* ------------------------------------------------------------------------ */
/* Header parsing and the Simple Index                                      */
/* ------------------------------------------------------------------------ */

/* Header Object and the Data Object's fixed header. 0 ok, 1 failure.
 * *data_size receives the Data Object's Object Size. */
ASFKIT_API int asf_parseheader_only(asf_context_t *ctx, int64_t *data_size);
/* The above, then the Simple Index behind the Data Object. 0 ok, 1 failure.
 * Prints "object_size N" on standard output for each object behind the data. */
ASFKIT_API int asf_parseheader(asf_context_t *ctx);
/* The objects behind the Data Object (its Simple Index and Index Objects),
 * read as asf_parseheader reads them, for a context whose header was
 * parsed by asf_parseheader_only: a reader that opens many files and seeks
 * in few reads them at its first seek. The stream's position and error flag
 * are left as they were, so packet reading goes on. The objects are read
 * once per context (asf_parseheader counts): 0 when they were read now or
 * before, 1 when they cannot be read (a header not parsed, a stream that
 * cannot seek, a Data Object without a size: a broadcast file). A stream
 * that cannot tell its length finds nothing behind the data. */
ASFKIT_API int asf_read_indexes(asf_context_t *ctx);
/* Reads a Simple Index Object; the stream stands behind its object header.
 * The entries go to the first video stream without an index (any stream
 * only when every video stream has one), which keeps them. */
ASFKIT_API void asf_readindex(asf_context_t *ctx);
/* Takes the first Simple Index Object found in a block of whole objects,
 * copying its entries as asf_readindex does; the block stays the caller's.
 * Prints "Index Count: N" on standard error. */
ASFKIT_API void asf_set_index(asf_context_t *ctx, const void *block, int length);
/* Entries of the video stream's index; 0 before a video object was read,
 * without an index or with a single entry. */
ASFKIT_API int asf_indexobject_count(asf_context_t *ctx);
/* "Index count: N", then "I(msec) - offset (O)" for each entry of the video
 * stream's index, to out. */
ASFKIT_API void asf_printindex(asf_context_t *ctx, FILE *out);

/* ------------------------------------------------------------------------ */
/* Packet reading                                                           */
/* ------------------------------------------------------------------------ */

/* Set *out to null before each call. 0: progress (*out set when an object was
 * completed; it is then the caller's, release with asf_packet_unref);
 * 1: end of data or read failure; 2: a bad packet or payload header was
 * passed over, call again. */
ASFKIT_API int asf_parse(asf_context_t *ctx, xmedia_packet_t **out);

/* The object's bytes; *size receives their count. The packet keeps them. */
ASFKIT_API uint8_t *asf_packet_data(xmedia_packet_t *pkt, int *size);
/* The context's record of the object's stream (not the caller's). */
ASFKIT_API asf_stream_t *asf_stream_from_packet(xmedia_packet_t *pkt);
/* File position of the object's first payload data. */
ASFKIT_API int64_t asf_packet_pos(xmedia_packet_t *pkt);
/* Milliseconds without the preroll; -1 when there is none. */
ASFKIT_API int64_t asf_packet_pts(xmedia_packet_t *pkt, asf_context_t *ctx);
/* The same for the dts field: -1 for every object of asf_parse. */
ASFKIT_API int64_t asf_packet_dts(xmedia_packet_t *pkt, asf_context_t *ctx);
ASFKIT_API int asf_packet_has_key(xmedia_packet_t *pkt);       /* 1 key frame */
ASFKIT_API int asf_packet_stream_type(xmedia_packet_t *pkt);   /* as asf_stream_type */
/* The caller's values, stored and read back; the setters return pkt. */
ASFKIT_API xmedia_packet_t *asf_packet_set_duration(xmedia_packet_t *pkt, int duration);
ASFKIT_API int asf_packet_duration(xmedia_packet_t *pkt);
ASFKIT_API xmedia_packet_t *asf_packet_set_eot(xmedia_packet_t *pkt, int eot);
ASFKIT_API int asf_packet_eot(xmedia_packet_t *pkt);
ASFKIT_API xmedia_packet_t *asf_packet_set_firstframe(xmedia_packet_t *pkt, int firstframe);
ASFKIT_API int asf_packet_firstframe(xmedia_packet_t *pkt);
/* 1 when the packet's extension data holds the system of GUID row `row`
 * (57..62): its bytes are copied to out (room for 255) and *len set.
 * 0 otherwise, with *len 0. */
ASFKIT_API int asf_packet_get_extention_system(xmedia_packet_t *pkt, asf_context_t *ctx,
                                               int row, uint8_t *out, int *len);

/* ------------------------------------------------------------------------ */
/* Seeking                                                                  */
/* ------------------------------------------------------------------------ */

/* direction: 0 forward, other values backward. Times in microseconds, on the
 * scale of a packet's pts field (the preroll included); a negative time is
 * taken as 0. */
/* Position of a data packet for time t: from the video stream's Simple Index
 * once a video object has been read, else by proportion. It may lie behind
 * the data. */
ASFKIT_API int64_t asf_offset_by_timestamp(asf_context_t *ctx, int64_t t, int direction);
/* 0: an object within 4 s of t was found, and the next asf_parse calls
 * deliver that object first.
 * 1: nothing found within 4 s of t (t outside the data, no object near it,
 * or the stream failed): the context is reset and the stream left where the
 * last probe began reading. A stream that cannot seek is not touched. */
ASFKIT_API int asf_seek(asf_context_t *ctx, int64_t t, int direction);
/* Precise seek: leaves the reader at a key object of one stream.
 * time_us: microseconds on the time line of asf_packet_pts (the preroll
 * excluded). stream: a stream number, or 0 for the first video stream
 * declared, else the first audio stream. direction other than 0
 * (backward): the last key object presented at or before time_us; 0
 * (forward): the first one at or after it, and for a time_us of 0 or less
 * the first key object of the data, whenever the data starts. Every object
 * of an audio stream counts as a key (muxers flag all of them or none).
 * Found through the Simple Index or the Index Object when the file has one,
 * else by a search over the packets' send times, then a walk over the
 * packets' payload headers. Results:
 * 0: found; the context is reset at the data packet that holds the key
 *    object's first payload, so the first object of that stream that the
 *    next asf_parse calls deliver is the key object (objects of other
 *    streams may come before it).
 * 1: no key object of the stream on that side of the time; the context is
 *    reset at the first data packet (backward) or at the end of the data
 *    (forward).
 * 2: nothing to seek in: no such stream, a header not parsed, a stream that
 *    cannot seek, a streaming context or a packet size of 0; nothing is
 *    touched.
 * 3: the byte stream failed; the context is reset at the first data packet.
 * Damage counters are not changed. */
ASFKIT_API int asf_seek_key(asf_context_t *ctx, int64_t time_us, int stream, int direction);

/* ------------------------------------------------------------------------ */
/* Header object editor                                                     */
/* ------------------------------------------------------------------------ */

/* Copy of the body of the first direct child of the Header Object with the
 * row's GUID, *size receiving its length; release with free(). Null, *size
 * untouched, when absent, malformed, cut short by the end of the file, or
 * when memory is exhausted. */
ASFKIT_API void *asf_get_header_object(asf_context_t *ctx, int row, int *size);
/* Replaces that body in place, shifting the rest of the file, and corrects
 * the object's and the Header Object's size fields. Uses ctx->io alone: a
 * context or a cached stream length from before a size change is stale.
 * After a shrink the file keeps its length, its last bytes unchanged. Over a file or descriptor
 * stream (asf_file_io_open, asf_posix_io_open, asf_fd_io_open) the edit is
 * a commit of the file: locked, journaled beside it, old or new after any
 * failure or kill; its failure line goes to the context's diagnostics.
 * Results: */
#define ASF_EDIT_OK 0         /* replaced, or no direct child has the GUID */
#define ASF_EDIT_MALFORMED 1  /* a bad object size, a negative len, a size
                                 beyond 2^31: nothing written */
#define ASF_EDIT_OVERRUN 3    /* the stream stood past a child's end after its
                                 header: nothing written */
#define ASF_EDIT_IO_FAILED 4  /* a read, write, seek or sync failed.
                                 Over a file or descriptor stream (the edit is
                                 then a commit: locked, journaled): the file is
                                 as it was. Over other streams the file is
                                 unchanged when the failure came before the
                                 first write, else it is left partly shifted */
#define ASF_EDIT_NOT_SYNCED 5 /* a file or descriptor stream's file is written,
                                 or keeps the mark of the edit and its journal,
                                 from which the next open with write access
                                 completes it; not confirmed on the disk */
ASFKIT_API int asf_set_header_object(asf_context_t *ctx, int row, const void *data, int len);

/* ------------------------------------------------------------------------ */
/* Additions                                                                */
/* ------------------------------------------------------------------------ */

/* Damage accounting: what the reader of a context passed over or lost since
 * asf_create. Counting never changes what any other function returns. */
#define ASF_DAMAGE_NONE 0        /* nothing seen */
#define ASF_DAMAGE_PACKET 1      /* a packet passed over (error correction or parsing information rejected, or opaque) */
#define ASF_DAMAGE_PAYLOAD 2     /* a payload passed over */
#define ASF_DAMAGE_OBJECT 3      /* a media object dropped unfinished */
#define ASF_DAMAGE_TRUNCATED 4   /* the file ends before what the header declares */
#define ASF_DAMAGE_INDEX 5       /* an index object cut short or claiming more entries than it holds */
#define ASF_DAMAGE_HEADER 6      /* File Properties disagree with the Data Object or the file */

typedef struct asf_damage {
    int64_t packets_skipped;       /* packets passed over */
    int64_t payloads_skipped;      /* payloads passed over: bad headers, overlaps, past their object, no memory */
    int64_t objects_dropped;       /* media objects dropped before they were complete */
    int64_t object_bytes_dropped;  /* bytes those objects had received */
    int64_t bytes_missing;         /* bytes the header declares that the file does not hold */
    int64_t index_entries_declared;/* entries the index objects declare ... */
    int64_t index_entries_read;    /* ... and how many of them the file holds */
    uint32_t header_problems;      /* ASF_HEADER_* bits below */
    int first_kind;                /* ASF_DAMAGE_* of the first damage seen, 0 none */
    int64_t first_pos;             /* its file position, -1 none */
    int last_kind;                 /* the same for the last one */
    int64_t last_pos;
} asf_damage_t;

#define ASF_HEADER_PACKET_COUNT 0x1u  /* Data Packets Count differs from the Data Object's */
#define ASF_HEADER_DATA_SIZE 0x2u     /* the Data Object's size does not match its packets */
#define ASF_HEADER_FILE_SIZE 0x4u     /* reserved, never set: asf_set_header_object moves the
                                         file's tail without correcting File Size, so a File
                                         Size that differs from the length is no sign of damage */

/* Copies the counters into *out (all zero, positions -1, for a fresh
 * context). The packet reader counts a packet whose first byte or parsing
 * information it rejects, or that it skips unread as opaque data (no muxer
 * we know writes one); a payload it passes over (a header that does not
 * fit its object or its packet, no stream of its number, data overlapping
 * what its object already holds or reaching past its block, the rest of an
 * object that is gone, an object whose block cannot be had); an object
 * given up unfinished, when the stream's next object starts or when
 * asf_parse returns 1 with it still under assembly (each counted once,
 * with the bytes it had received); and, when asf_parse returns 1, the bytes
 * between the end of the file and the end of the data its header declares
 * (the Data Object's, else the packets of the File Properties' count).
 * Positions are file positions: a packet's first byte, a payload's or an
 * object's first data byte, the end of the file for missing bytes.
 * asf_reset counts nothing (the objects it gives up are the caller's
 * choice) and keeps the counters; after it, the rest of an object that
 * began before the new position is not counted either. What asf_seek's
 * probes read is not counted. */
ASFKIT_API void asf_get_damage(asf_context_t *ctx, asf_damage_t *out);

/* Diagnostic lines. While it works a context prints fixed lines:
 * "object_size N" to standard output for each object asf_parseheader finds
 * behind the Data Object, and "Index Count: N" to standard error when
 * asf_set_index takes an index (asf_printindex writes to the FILE the caller
 * gives and is not one of them). By default they go there, each followed by
 * a line end. After asf_set_diagnostics(ctx, fn, user) they go to
 * fn(user, line) instead, one call per line, the text without its line end,
 * on the thread that called into the context; the string is valid only
 * during the call. A null fn drops them. The choice holds for the context's
 * lifetime (asf_reset keeps it) and may be changed at any time; fn must not
 * destroy the context. */
typedef void (*asf_diagnostic_fn)(void *user, const char *line);
ASFKIT_API void asf_set_diagnostics(asf_context_t *ctx, asf_diagnostic_fn fn, void *user);

/* UTF-16LE to UTF-8, malloc'ed for the caller to free(); usable as the
 * converter of asf_create. */
ASFKIT_API char *asf_utf16le_to_utf8(const void *utf16le, int count);

/* The library's strict UTF-8 decoder, the one the tag editor and the Java
 * entry use. asf_utf8_next decodes the sequence at s (n bytes left) into *cp
 * and returns its length. A malformed sequence (an overlong form, a
 * surrogate, a value beyond U+10FFFF, a stray continuation byte, a sequence
 * cut by the end) gives *cp = ASF_NOT_UTF8 and a length of 1, so a caller
 * that goes on resynchronises at the next byte; n == 0 or a null s gives 0.
 * cp may be null. */
#define ASF_NOT_UTF8 0xFFFFFFFFu
ASFKIT_API size_t asf_utf8_next(const char *s, size_t n, uint32_t *cp);

/* len bytes of UTF-8 (no terminator needed) written to out as UTF-16LE,
 * surrogate pairs above U+FFFF, no terminator added. out needs room for
 * 2 * len bytes (never more are written); *out_bytes (may be null) gets how
 * many were. Returns 0, or -1 when the text is not UTF-8 as asf_utf8_next
 * defines it (out's content is then unspecified) or out is null. */
ASFKIT_API int asf_utf8_to_utf16le(const char *utf8, size_t len, void *out, size_t *out_bytes);

ASFKIT_END_DECLS

#endif /* ASFKIT_ASF_H */
