/*
 * asfkit: the generic media layer.
 *
 *  - xmedia_io_t: a byte stream (read, write, seek callbacks) with
 *    little-endian value readers on top, and its backends: the unbuffered
 *    POSIX one, buffered file and descriptor streams, a memory stream.
 *  - list items: records with two hidden links in front of them.
 *  - xmedia_packet_t: one complete, reference-counted media object.
 *  - xmedia_stream_t / xmedia_codec_t: what a decoder needs to know of a
 *    stream, filled from the WAVE and bitmap format structures.
 *
 * Valid C99 and C++. The record layouts are part of the interface: callers
 * read their fields directly.
 */
#ifndef ASFKIT_XMEDIA_H
#define ASFKIT_XMEDIA_H

#include <stdint.h>

#include "export.h"
#include "xmedia_codecs.h"

ASFKIT_BEGIN_DECLS

/* ------------------------------------------------------------------------ */
/* Byte stream                                                              */
/* ------------------------------------------------------------------------ */

typedef struct xmedia_io xmedia_io_t;

/* Backend callbacks. read: count read, 0 at end of file, < 0 on failure.
 * write: count written or < 0. seek: new absolute position or -1; whence is
 * SEEK_SET/SEEK_CUR/SEEK_END (0/1/2). A null seek marks a stream that
 * cannot seek. */
typedef int (*xmedia_io_read_fn)(xmedia_io_t *io, void *buf, int size);
typedef int (*xmedia_io_write_fn)(xmedia_io_t *io, const void *buf, int size);
typedef int64_t (*xmedia_io_seek_fn)(xmedia_io_t *io, int64_t offset, int whence);

struct xmedia_io {
    void *handle;             /* backend state */
    xmedia_io_read_fn read;   /* set once by the backend */
    xmedia_io_write_fn write;
    xmedia_io_seek_fn seek;
    int error;                /* 1 when the last transfer moved fewer bytes than asked */
    int64_t length;           /* cached total length; 0 = not measured yet */
};

/* 1 when the stream has a seek operation, else 0. */
ASFKIT_API int xmedia_io_seekable(xmedia_io_t *io);
/* With a buffer: one read call, its count (error set when short). With a null
 * buffer: skips size bytes (negative moves back) and returns the new
 * position; error is left alone. Returns -1 on a stream that cannot seek. */
ASFKIT_API int64_t xmedia_io_read(xmedia_io_t *io, void *buf, int size);
/* One write call; its count. error is set when short. */
ASFKIT_API int xmedia_io_write(xmedia_io_t *io, const void *buf, int size);
/* The new absolute position or -1. Clears error when the position moved to
 * somewhere other than 0. Returns -1 on a stream that cannot seek. */
ASFKIT_API int64_t xmedia_io_seek(xmedia_io_t *io, int64_t offset, int whence);
/* Total length, measured by seeking to the end and cached in io->length.
 * An empty stream (0) is measured again at the next call; a failed
 * measurement (-1) stays. -1 on a stream that cannot seek. The cache is never
 * invalidated, not even by writes that extend the file. */
ASFKIT_API int64_t xmedia_io_length(xmedia_io_t *io);

/* Little-endian value readers. On a short read they return -1 (the byte
 * reader 255) and set error; a real all-ones value is told apart by error. */
ASFKIT_API int xmedia_io_byte(xmedia_io_t *io);
ASFKIT_API int xmedia_io_le16(xmedia_io_t *io);
ASFKIT_API int xmedia_io_le24(xmedia_io_t *io);
ASFKIT_API int xmedia_io_le32(xmedia_io_t *io);
ASFKIT_API int64_t xmedia_io_le64(xmedia_io_t *io);

/* POSIX file backend. flags are open(2) flags (O_RDONLY, O_RDWR); the large
 * file flag is always added. Returns null when the file cannot be opened or
 * memory is exhausted. Release with asf_posix_io_close. */
ASFKIT_API xmedia_io_t *asf_posix_io_open(const char *path, int flags);
/* Closes the descriptor and releases the stream. Null: no-op. */
ASFKIT_API void asf_posix_io_close(xmedia_io_t *io);

/* Buffered file stream: the stream for files read by path. flags are open(2)
 * flags (O_RDONLY, O_RDWR); the large-file flag and O_CLOEXEC are added.
 * Reads are served from a read-ahead buffer of up to 128 KiB (a read at least
 * that large goes straight into the caller's block): the first fill, and
 * the first after a seek elsewhere, reads 4 KiB, and fills that go on where
 * the last ended double up to 128 KiB, so that a header-only open reads
 * little more than the header and a full read runs on large transfers. The position is kept in the
 * stream, so position queries and seeks make no system call (a seek from the
 * end asks for the file's size). Writes go to the file at once and update
 * the buffer: a read after a write sees the written bytes and nothing is
 * left unwritten at close. What other descriptors or streams write to the
 * file meanwhile may not show in bytes already read ahead: read such a file
 * through a new stream. Files beyond 2 GiB and 4 GiB work on 32-bit
 * targets. While open, the stream holds the readers' lock of asfkit's
 * in-place edits (docs/c-api.md, "Writing a user's file"). Returns null when
 * the file cannot be opened (errno tells why; ENODEV for a FIFO or a socket,
 * which are refused without being opened, so that a FIFO does not block;
 * EBUSY while an asfkit in-place edit is rewriting it) or memory is
 * exhausted. Release with asf_file_io_close, which closes the file. */
ASFKIT_API xmedia_io_t *asf_file_io_open(const char *path, int flags);
/* Closes the file and releases the stream. Null: no-op. */
ASFKIT_API void asf_file_io_close(xmedia_io_t *io);

/* Buffered stream over a descriptor the caller owns and keeps (Android's
 * ParcelFileDescriptor.getFd(), a file opened by the caller): buffered as
 * asf_file_io_open. The stream NEVER closes the descriptor, neither at
 * asf_fd_io_close nor on failure, and never moves its offset: it reads and
 * writes with positioned transfers (pread/pwrite), so a descriptor that was
 * read before, or is shared with other code, works unchanged. Positions are
 * file offsets from 0 whatever the descriptor's offset, unless flags holds
 * ASF_FD_IO_FROM_CURRENT: then position 0 is the descriptor's offset at
 * open (an ASF file stored inside a larger one, as an Android asset at its
 * start offset). Writing needs a descriptor opened for writing. The
 * readers' lock is held as asf_file_io_open holds it, on a description of
 * the file the stream opens for it (through /proc; none where there is
 * none), so that the caller's descriptor keeps no lock once the stream is
 * closed. Null when fd is negative, has no offset (a pipe or a socket),
 * flags holds an unknown bit, an asfkit in-place edit is rewriting the file
 * (EBUSY), or memory is exhausted. Release with asf_fd_io_close, then close
 * the descriptor yourself. */
#define ASF_FD_IO_FROM_CURRENT 1
ASFKIT_API xmedia_io_t *asf_fd_io_open(int fd, int flags);
/* A read-only buffered stream over the part of a descriptor the caller
 * keeps that starts at file offset `offset` and holds `length` bytes: an
 * Android asset or raw resource (AssetFileDescriptor's getFileDescriptor(),
 * getStartOffset(), getLength()), a file stored inside a larger one.
 * Position 0 is file offset `offset`; reads end at offset + length, and a
 * seek from the end counts from there. length -1 (AssetFileDescriptor's
 * UNKNOWN_LENGTH): the part runs to the end of the file. A file shorter
 * than offset + length ends the part where it ends. Every write fails (-1):
 * a part cannot grow into the bytes behind it. Otherwise as asf_fd_io_open:
 * positioned reads, the descriptor neither moved nor closed. flags: 0 (no
 * flag is defined yet). Null, with errno set, when fd is negative (EBADF),
 * offset is negative, length below -1, offset + length beyond 2^63 - 1 or
 * flags not 0 (EINVAL), fd has no offset (ESPIPE: a pipe or a socket), or
 * memory is exhausted (ENOMEM). Release with asf_fd_io_close. */
ASFKIT_API xmedia_io_t *asf_fd_io_open_range(int fd, int64_t offset, int64_t length, int flags);
/* Releases a stream of asf_fd_io_open or asf_fd_io_open_range; the
 * descriptor stays open. Null: no-op. */
ASFKIT_API void asf_fd_io_close(xmedia_io_t *io);

/* Memory stream over size bytes at data, for a file already in memory (a
 * download, an app's buffer): read in place, no copy, no system call. The
 * bytes are the caller's and must stay valid and unchanged until
 * asf_memory_io_close. Read-only: every write fails (-1). Seeks beyond the
 * end are allowed and read nothing, as in a file. Null when size is
 * negative, data is null with a size above 0, or memory is exhausted. */
ASFKIT_API xmedia_io_t *asf_memory_io_open(const void *data, int64_t size);
/* Releases the stream, not the bytes. Null: no-op. */
ASFKIT_API void asf_memory_io_close(xmedia_io_t *io);

/* ------------------------------------------------------------------------ */
/* List items                                                               */
/* ------------------------------------------------------------------------ */

/* A payload of len bytes behind a hidden header {next, prev} of header
 * pointers, both null. All pointers taken and returned are payload
 * pointers. Null when len is negative or memory is exhausted; release with
 * xmedia_listitem_free. */
ASFKIT_API void *xmedia_listitem_alloc(int len);
ASFKIT_API void xmedia_listitem_free(void *item);      /* null: no-op */
ASFKIT_API void xmedia_listitem_free_lock(void *item); /* same; takes no lock */
ASFKIT_API void *xmedia_listitem_getnext(void *item);  /* null for none */
ASFKIT_API void *xmedia_listitem_getprev(void *item);

/* ------------------------------------------------------------------------ */
/* Media packets                                                            */
/* ------------------------------------------------------------------------ */

typedef struct asf_stream asf_stream_t;

typedef struct xmedia_packet {
    int refcount;          /* holders; 1 at creation */
    asf_stream_t *stream;  /* stream of the object; not owned */
    int64_t pos;           /* file position of the first payload's data */
    int64_t pts;           /* presentation time, microseconds; -1 none */
    int64_t dts;           /* decoding time, microseconds; -1 none */
    int key;               /* 1 for a key frame */
    uint8_t *data;         /* the object's bytes; owned */
    int size;
    uint8_t *ext_data;     /* payload extension data of the first payload; owned */
    int ext_size;
    int eot;               /* caller's values: stored and returned only */
    int firstframe;
    int duration;          /* -1 at creation */
} xmedia_packet_t;

/* A new packet with a data block of size bytes (contents undefined); the
 * first argument is ignored. Null when size is negative or memory is
 * exhausted. The caller holds its one reference. */
ASFKIT_API xmedia_packet_t *xmedia_packet_new(int unused, int size);
/* Adds a reference and returns pkt (null: nothing, null returned). */
ASFKIT_API xmedia_packet_t *asf_packet_ref(xmedia_packet_t *pkt);
/* Drops one reference; returns the references left. At 0 the packet is
 * released with its data and ext_data blocks. A null packet does nothing
 * and returns 0. */
ASFKIT_API int asf_packet_unref(xmedia_packet_t *pkt);
/* Sets pts, pos and size (not the block's length); returns pkt. */
ASFKIT_API xmedia_packet_t *xmedia_packet_set_info(xmedia_packet_t *pkt, int64_t pts,
                                                   int64_t pos, int size);
/* The data block; the packet keeps it. */
ASFKIT_API uint8_t *xmedia_packet_data(xmedia_packet_t *pkt);

/* ------------------------------------------------------------------------ */
/* Stream descriptor and codec part                                         */
/* ------------------------------------------------------------------------ */

typedef struct xmedia_codec {
    int type;              /* 1 audio, 2 video, 0 not filled */
    int codec_id;          /* from the tag tables; 0 unknown tag */
    uint32_t codec_tag;    /* WAVE format tag or FourCC */
    int bit_rate;          /* bits per second */
    int sample_rate;
    uint8_t *extradata;    /* codec data behind the format structure; owned */
    int extradata_size;
    int channels;
    int bits_per_sample;   /* video: the bitmap header's bit count */
    int block_align;
    int width;
    int height;            /* signed, as stored */
} xmedia_codec_t;

typedef struct xmedia_stream {
    xmedia_codec_t codec;
    void *decoder_info;    /* raw format data as the container stores it; owned */
    int decoder_info_size;
} xmedia_stream_t;

/* Zeroes every field; releases nothing. Returns its argument. */
ASFKIT_API xmedia_stream_t *xmedia_stream_init(xmedia_stream_t *st);

/* ------------------------------------------------------------------------ */
/* Codec tags and format readers                                            */
/* ------------------------------------------------------------------------ */

typedef struct xmedia_codec_tag {
    int codec_id;
    uint32_t tag;          /* FourCC: first character in the low byte */
    int flag;
} xmedia_codec_tag_t;

/* Ended by a row whose tag is 0. Their codec ids are named in
 * xmedia_codecs.h (XMEDIA_CODEC_WMAV2 ...). */
ASFKIT_API extern const xmedia_codec_tag_t xmedia_codec_video_tags[41];
ASFKIT_API extern const xmedia_codec_tag_t xmedia_codec_wav_tags[18];

/* codec_id of the first row whose tag equals tag, each byte compared after
 * ASCII upper-casing; 0 when none. */
ASFKIT_API int xmedia_codec_id(const xmedia_codec_tag_t *tags, uint32_t tag);
/* A readable name of a codec tag: type 1 a WAVE format tag ("WMA v2" for
 * 0x0161), type 2 a FourCC (compared as xmedia_codec_id does, so "wmv3"
 * names WMV3). Every tag of the two tables above has one; "" for a tag the
 * library does not know. A static string: never release it. */
ASFKIT_API const char *xmedia_codec_name(int type, uint32_t tag);
/* The usual name of a speaker layout given as a WAVE channel mask ("mono"
 * 0x4, "stereo" 0x3, "5.1" 0x3F, "5.1(side)" 0x60F, "7.1" 0x63F, ...); ""
 * for a mask without one. A static string. */
ASFKIT_API const char *xmedia_channel_layout_name(uint32_t mask);
/* Fill codec from a WAVE format structure / bitmap information header of
 * size bytes at the stream's position. Extra data behind the structure goes
 * to a new codec->extradata block, which belongs to the owner of codec
 * (released with free(); for a stream record, by asf_destroy). Always 1. */
ASFKIT_API int xmedia_read_wav_header(xmedia_io_t *io, xmedia_codec_t *codec, int size);
ASFKIT_API int xmedia_read_bmi_header(xmedia_io_t *io, xmedia_codec_t *codec, int size);

ASFKIT_END_DECLS

#endif /* ASFKIT_XMEDIA_H */
