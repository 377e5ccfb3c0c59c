/*
 * asfkit: header facts beyond the demuxer's record fields.
 *
 * What a player or a file checker shows about a file and its streams, read
 * during asf_parseheader / asf_parseheader_only: the rest of the File
 * Properties, each stream's declared bit rate and frame duration, the real
 * format behind WAVE_FORMAT_EXTENSIBLE, the Marker Object's markers (the
 * file's chapters) and the Codec List Object's entries.
 *
 * Everything handed out here belongs to the context and stays valid until
 * asf_destroy. Before a header parse every count is 0 and every value 0.
 *
 * The Marker Object and the Codec List are noted by the header parse and
 * read on the first call that asks for them, through the context's stream,
 * which is left where it stood (so the header parse costs what it did). The
 * last object of each kind counts. One that is malformed (a count or length
 * beyond the object) gives no entries; the header parse is not failed by it.
 * A read that cannot be made (no memory, a failed stream read, a stream
 * that cannot seek) gives a count of -1 and is tried again by the next call.
 * A context whose file was edited since its header parse reads stale
 * positions, as everywhere.
 *
 * Valid C99 and C++.
 */
#ifndef ASFKIT_ASF_FACTS_H
#define ASFKIT_ASF_FACTS_H

#include <stdint.h>

#include "asf.h"
#include "export.h"

ASFKIT_BEGIN_DECLS

/* ------------------------------------------------------------------------ */
/* File Properties                                                          */
/* ------------------------------------------------------------------------ */

/* File Size as stored (bytes). Live recordings store 0 or a placeholder:
 * compare with the real length before trusting it. */
ASFKIT_API int64_t asf_file_size(asf_context_t *ctx);
/* Creation Date as stored: a FILETIME, 100-ns units since 1601-01-01 UTC
 * (muxers that know no date write 0 or the Unix epoch). */
ASFKIT_API int64_t asf_creation_date(asf_context_t *ctx);
/* The Creation Date in whole seconds since 1970-01-01 UTC (rounded down;
 * negative for dates before 1970, e.g. -11644473600 for a stored 0). */
ASFKIT_API int64_t asf_creation_time_unix(asf_context_t *ctx);
/* Flags bit 1: 1 when the file says it can be seeked in. */
ASFKIT_API int asf_is_seekable(asf_context_t *ctx);
/* Maximum Bitrate (bits per second) of the File Properties. */
ASFKIT_API int64_t asf_max_bitrate(asf_context_t *ctx);

/* ------------------------------------------------------------------------ */
/* Per stream, by stream number (1..127, as asf_stream_id gives it)         */
/* ------------------------------------------------------------------------ */

/* Average bit rate in bits per second: the Data Bitrate of the stream's
 * Extended Stream Properties, else its Stream Bitrate Properties record
 * (which some encoders fill with the peak rate), else the format's own
 * (asf_stream_bitrate: a WAVE format's average bytes per second x 8); 0
 * when none of them gives one or no stream has the number. */
ASFKIT_API int asf_stream_average_bitrate(asf_context_t *ctx, int number);
/* Average Time Per Frame of the Extended Stream Properties, 100-ns units;
 * 0 when the file gives none. */
ASFKIT_API int64_t asf_stream_frame_duration(asf_context_t *ctx, int number);
/* Frames per second from that duration (10^7 / duration); 0 when unknown.
 * (asf_stream_video_fps keeps its specified 0.) */
ASFKIT_API double asf_stream_frame_rate(asf_context_t *ctx, int number);

/* WAVE_FORMAT_EXTENSIBLE (format tag 0xFFFE with its 22 bytes of extra
 * data): 1 with the SubFormat GUID in *sub_format (file byte order, as
 * asf_guid_t), 0 for any other stream (*sub_format untouched). */
ASFKIT_API int asf_stream_wave_subformat(asf_context_t *ctx, int number, asf_guid_t *sub_format);
/* The WAVE format tag the SubFormat stands for (0x0001 PCM, 0x0003 IEEE
 * float, 0x0092 AC-3, ...: the GUIDs of the form
 * XXXXXXXX-0000-0010-8000-00AA00389B71 with a first field up to 0xFFFF);
 * 0 when the stream is not extensible or the GUID is of another kind. */
ASFKIT_API int asf_stream_wave_subformat_tag(asf_context_t *ctx, int number);
/* Valid bits per sample of an extensible format (e.g. 20 in 24-bit
 * containers); 0 for other streams. */
ASFKIT_API int asf_stream_valid_bits(asf_context_t *ctx, int number);
/* Speaker positions of an extensible format (bit 0 front left, 1 front
 * right, 2 front centre, 3 LFE, 4 back left, 5 back right, ..., 9 side left,
 * 10 side right); 0 for other streams. */
ASFKIT_API uint32_t asf_stream_channel_mask(asf_context_t *ctx, int number);
/* The name of an audio stream's speaker layout (xmedia_channel_layout_name):
 * of its channel mask when it is extensible, else "mono" or "stereo" for 1
 * or 2 channels; "" when unknown (other channel counts without a mask, an
 * unnamed mask, no audio stream of that number). */
ASFKIT_API const char *asf_stream_channel_layout(asf_context_t *ctx, int number);

/* A readable name of the stream's codec: of its WAVE format tag (of the
 * SubFormat's tag for an extensible format), or of its FourCC; "" when the
 * tag is one the library does not know or no stream has the number. A
 * static string: never release it. */
ASFKIT_API const char *asf_stream_codec_name(asf_context_t *ctx, int number);

/* What a decoder needs to be set up for stream `number`, in one record:
 * the stream's format fields with the facts above. 1 when *out was
 * filled, 0 when no stream has the number (*out zeroed). The pointers are
 * the context's, valid until asf_destroy. Reading the language may read
 * the Language List through the context's stream, as the tag accessors do
 * (asfkit/asf_tags.h); the stream is left where it stood. */
typedef struct asf_stream_format {
    int number;                   /* stream number, 1..127 */
    int type;                     /* 1 audio, 2 video, 0 other (asf_stream_type) */
    int codec_id;                 /* asf_stream_codec: 0 for a tag the tables do not know */
    uint32_t codec_tag;           /* WAVE format tag (audio) or FourCC (video), as stored */
    uint32_t sub_format_tag;      /* WAVE_FORMAT_EXTENSIBLE: the tag its SubFormat stands
                                     for (asf_stream_wave_subformat_tag); else 0 */
    const uint8_t *extradata;     /* the codec's private data: the bytes behind the WAVE
                                     format structure (behind its 22 extensible bytes for
                                     an extensible one) or behind the bitmap header; null
                                     when there are none */
    int extradata_size;
    int channels;                 /* audio */
    int sample_rate;              /* audio, Hz */
    int bits_per_sample;          /* audio: as the format states it; video: the bitmap's bit count */
    int valid_bits;               /* extensible: valid bits per sample; else 0 */
    uint32_t channel_mask;        /* extensible: speaker positions; else 0 */
    int block_align;              /* audio: the format's block alignment, bytes */
    int average_bytes_per_second; /* audio: the format's own field (the WMA decoders take
                                     it as their bit rate); 0 for video */
    int bit_rate;                 /* asf_stream_average_bitrate, bits per second; 0 none */
    int width;                    /* video */
    int height;                   /* video, as stored (negative: a top-down bitmap) */
    int64_t frame_duration;       /* asf_stream_frame_duration: 100-ns units; 0 unknown */
    double frame_rate;            /* asf_stream_frame_rate; 0 unknown */
    int max_object_size;          /* Maximum Object Size of the Extended Stream Properties,
                                     bytes; 0 when the file states none */
    const char *language;         /* the stream's entry of the Language List (as stored,
                                     e.g. "en-us"), UTF-8; "" when it has none */
} asf_stream_format_t;

ASFKIT_API int asf_stream_format(asf_context_t *ctx, int number, asf_stream_format_t *out);

/* ------------------------------------------------------------------------ */
/* Times measured from the data                                             */
/* ------------------------------------------------------------------------ */

/* Milliseconds on the time line of asf_packet_pts (the preroll taken off).
 * These read data packets through the context's stream with a reader of
 * their own: the context's reader, its position and its damage counters
 * are left as they were, and so is the stream's position. They need a
 * parsed header, a stream that can seek and tell its length (not one read
 * once, in order) and a packet size above 0; a result is kept, so later
 * calls read nothing.
 *
 * asf_start_time: the presentation time of the first media object the data
 * delivers (what asf_parse hands out first from the first data packet),
 * searched within the first 8 MiB of the data; -1 when none was found
 * there. A file cut from a longer recording starts late (at 6954 ms, say).
 *
 * asf_measured_duration: the latest end among the media objects of the
 * last data packets (from the last 16 packets, at most 1 MiB, widened up
 * to four times while that holds no object): an object's presentation
 * time plus its length (the stream's frame duration where the file states
 * one; for audio its size over the stream's bit rate; else the step from
 * the stream's previous object there). It counts from 0, as asf_duration
 * does, not from the start time. The data ends at the end of the Data
 * Object, or at the end of the file when the Data Object states no size
 * (a live recording). -1 when nothing could be measured.
 *
 * asf_play_duration: asf_duration when the header states a usable one (not
 * a broadcast file, and a play duration beyond the preroll), else
 * asf_measured_duration; *measured (may be null) receives 1 when it was
 * measured, else 0. -1 when neither gives one. */
ASFKIT_API int64_t asf_start_time(asf_context_t *ctx);
ASFKIT_API int64_t asf_measured_duration(asf_context_t *ctx);
ASFKIT_API int64_t asf_play_duration(asf_context_t *ctx, int *measured);

/* Whether the data stopped early: 1 when the last asf_parse returned 1 (the
 * end) inside a Data Object that states its size, before that size's end,
 * while the File Properties' packet count still had packets due: the file
 * is cut short, or a read of the stream failed there. 0 otherwise: before
 * the reader's end, after a later asf_parse or asf_reset, when the data was
 * read to its end or its packet count, and for a broadcast file whose Data
 * Object states no size. Reads nothing. */
ASFKIT_API int asf_data_stopped_early(asf_context_t *ctx);

/* Whether the Data Object's size tells where its packets end, as the reader
 * takes it: 1, and asf_indexobject_offset is their end; 0 when it does not
 * (a size of 0, or a broadcast file's placeholder of
 * ASF_DATA_OBJECT_HEADER_SIZE or less, as a live recording stores it: the
 * packets run to the end of the file or the packet count). 0 before
 * asf_parseheader. */
ASFKIT_API int asf_data_size_known(asf_context_t *ctx);

/* ------------------------------------------------------------------------ */
/* Marker Object: named positions (chapters)                                */
/* ------------------------------------------------------------------------ */

typedef struct asf_marker {
    int64_t time;         /* Presentation Time, 100-ns units, preroll included */
    int64_t pts_ms;       /* the same in ms with the preroll taken off, as asf_packet_pts */
    int64_t offset;       /* Offset as stored: the marker's position in the data */
    uint32_t send_time;   /* Send Time, ms */
    uint32_t flags;
    const char *name;     /* Marker Description, UTF-8 up to its NUL; "" when empty */
} asf_marker_t;

/* Markers of the file's Marker Object, in file order; -1 when they could
 * not be read now (see above). */
ASFKIT_API int asf_marker_count(asf_context_t *ctx);
/* Marker at index (0-based); null when out of range. */
ASFKIT_API const asf_marker_t *asf_marker_at(asf_context_t *ctx, int index);
/* The Marker Object's own Name, UTF-8; "" when it has none. */
ASFKIT_API const char *asf_marker_list_name(asf_context_t *ctx);

/* ------------------------------------------------------------------------ */
/* Codec List Object: what the encoder says it used                         */
/* ------------------------------------------------------------------------ */

typedef struct asf_codec_entry {
    int type;                /* as stored: 1 video, 2 audio, 0xFFFF unknown */
    int stream_type;         /* the same as asf_stream_type counts: 1 audio, 2 video, 0 other */
    const char *name;        /* Codec Name, UTF-8 ("Windows Media Audio 9.2") */
    const char *description; /* Codec Description, UTF-8 ("64 kbps, 48 kHz, stereo") */
    const uint8_t *info;     /* Codec Information (WAVE tag or FourCC bytes); null when empty */
    int info_size;
} asf_codec_entry_t;

/* Entries of the Codec List; -1 when they could not be read now. */
ASFKIT_API int asf_codec_count(asf_context_t *ctx);
/* Entry at index (0-based) in file order; null when out of range. */
ASFKIT_API const asf_codec_entry_t *asf_codec_at(asf_context_t *ctx, int index);

/* ------------------------------------------------------------------------ */
/* Index Object: the index Windows Media files seek through                 */
/* ------------------------------------------------------------------------ */

/* The Index Object behind the data, as asf_parseheader read it (Windows
 * Media tools write one, for audio too, with an empty Simple Index or none
 * beside it): an entry every interval for each indexed stream, naming the
 * data packet where playback can start. The entries kept are those the
 * file holds, up to what its duration can use. */
/* Indexed streams (the object's columns); 0 when the file has no Index
 * Object or before the header is parsed. */
ASFKIT_API int asf_index_object_stream_count(asf_context_t *ctx);
/* Stream number of a column (0-based); 0 outside the columns. */
ASFKIT_API int asf_index_object_stream(asf_context_t *ctx, int column);
/* Index Entry Time Interval, milliseconds; 0 without an Index Object. */
ASFKIT_API int64_t asf_index_object_interval_ms(asf_context_t *ctx);
/* Entries per column kept. */
ASFKIT_API int64_t asf_index_object_entry_count(asf_context_t *ctx);
/* Data packet number (0-based) of an entry of a column: entry x interval
 * on the time line of the Simple Index. -1 for an entry that names no
 * packet (an offset of all ones) or outside the table. */
ASFKIT_API int64_t asf_index_object_packet(asf_context_t *ctx, int column, int64_t entry);

ASFKIT_END_DECLS

#endif /* ASFKIT_ASF_FACTS_H */
