/* Every field of every public record, in declaration order, with its type:
 * the frozen layout that callers compiled against the headers rely on.
 * Read by a C file and a C++ file (record_layout.c, record_layout_test.cpp),
 * which each compute offsets and sizes so that a test can compare the two
 * compilers' views of the same headers on every architecture. */
#ifndef ASFKIT_TESTS_RECORD_FIELDS_H
#define ASFKIT_TESTS_RECORD_FIELDS_H

#include <asfkit/asfkit.h>

#include <stdint.h>

/* The includer passes a macro R that takes one type name, and the list expands to R applied to
   each in turn. Nothing separates the entries, so R brings its own comma or semicolon, as
   RECORD_ROW in record_layout.c does. Each name must be a complete type usable without a struct
   keyword, because R takes its sizeof and declares a member of it. asf_guid_id stands here alone,
   with no entry in the field list below, so its row covers size and alignment only; the other
   twelve are in both lists. */
#define ASFKIT_RECORDS(R)    \
    R(xmedia_io_t)           \
    R(xmedia_packet_t)       \
    R(xmedia_codec_t)        \
    R(xmedia_stream_t)       \
    R(xmedia_codec_tag_t)    \
    R(asf_guid_t)            \
    R(asf_stream_t)          \
    R(asf_context_t)         \
    R(asf_guid_id)           \
    R(asf_marker_t)          \
    R(asf_codec_entry_t)     \
    R(asf_stream_format_t)   \
    R(asf_tag_meaning_t)

/* F receives record, field and type, again with no separator between entries. FIELD_ROW ignores
   the type and measures the member itself, so changing an int to uint32_t in a header would leave
   its numbers as they were; the third argument is what records such a difference. A field removed
   from a header stops offsetof from compiling, but one added there and forgotten here gets no row,
   and shows at most through the record's size. A type may hold no comma outside parentheses, and
   the blank-looking lines need their backslash or the list ends there. */
#define ASFKIT_RECORD_FIELDS(F)                                  \
    F(xmedia_io_t, handle, void *)                               \
    F(xmedia_io_t, read, xmedia_io_read_fn)                      \
    F(xmedia_io_t, write, xmedia_io_write_fn)                    \
    F(xmedia_io_t, seek, xmedia_io_seek_fn)                      \
    F(xmedia_io_t, error, int)                                   \
    F(xmedia_io_t, length, int64_t)                              \
                                                                 \
    F(xmedia_packet_t, refcount, int)                            \
    F(xmedia_packet_t, stream, asf_stream_t *)                   \
    F(xmedia_packet_t, pos, int64_t)                             \
    F(xmedia_packet_t, pts, int64_t)                             \
    F(xmedia_packet_t, dts, int64_t)                             \
    F(xmedia_packet_t, key, int)                                 \
    F(xmedia_packet_t, data, uint8_t *)                          \
    F(xmedia_packet_t, size, int)                                \
    F(xmedia_packet_t, ext_data, uint8_t *)                      \
    F(xmedia_packet_t, ext_size, int)                            \
    F(xmedia_packet_t, eot, int)                                 \
    F(xmedia_packet_t, firstframe, int)                          \
    F(xmedia_packet_t, duration, int)                            \
                                                                 \
    F(xmedia_codec_t, type, int)                                 \
    F(xmedia_codec_t, codec_id, int)                             \
    F(xmedia_codec_t, codec_tag, uint32_t)                       \
    F(xmedia_codec_t, bit_rate, int)                             \
    F(xmedia_codec_t, sample_rate, int)                          \
    F(xmedia_codec_t, extradata, uint8_t *)                      \
    F(xmedia_codec_t, extradata_size, int)                       \
    F(xmedia_codec_t, channels, int)                             \
    F(xmedia_codec_t, bits_per_sample, int)                      \
    F(xmedia_codec_t, block_align, int)                          \
    F(xmedia_codec_t, width, int)                                \
    F(xmedia_codec_t, height, int)                               \
                                                                 \
    F(xmedia_stream_t, codec, xmedia_codec_t)                    \
    F(xmedia_stream_t, decoder_info, void *)                     \
    F(xmedia_stream_t, decoder_info_size, int)                   \
                                                                 \
    F(xmedia_codec_tag_t, codec_id, int)                         \
    F(xmedia_codec_tag_t, tag, uint32_t)                         \
    F(xmedia_codec_tag_t, flag, int)                             \
                                                                 \
    F(asf_guid_t, bytes, uint8_t[16])                            \
                                                                 \
    F(asf_stream_t, stream_type, asf_guid_t)                     \
    F(asf_stream_t, error_correction_type, asf_guid_t)           \
    F(asf_stream_t, flags, uint16_t)                             \
    F(asf_stream_t, info, xmedia_stream_t)                       \
    F(asf_stream_t, ds_packet_size, uint16_t)                    \
    F(asf_stream_t, ds_chunk_size, uint16_t)                     \
    F(asf_stream_t, ds_span, uint8_t)                            \
    F(asf_stream_t, has_ext_props, int)                          \
    F(asf_stream_t, max_object_size, int)                        \
    F(asf_stream_t, object_number, int)                          \
    F(asf_stream_t, object_left, int)                            \
    F(asf_stream_t, object_pts, int)                             \
    F(asf_stream_t, packet, xmedia_packet_t *)                   \
    F(asf_stream_t, index_interval, int64_t)                     \
    F(asf_stream_t, index_count, uint32_t)                       \
    F(asf_stream_t, index, uint32_t *)                           \
    F(asf_stream_t, next, asf_stream_t *)                        \
    F(asf_stream_t, mutex_index, int)                            \
                                                                 \
    F(asf_context_t, io, xmedia_io_t *)                          \
    F(asf_context_t, data_packets_count, int64_t)                \
    F(asf_context_t, play_duration, int64_t)                     \
    F(asf_context_t, preroll, int64_t)                           \
    F(asf_context_t, flags, uint32_t)                            \
    F(asf_context_t, max_packet_size, uint32_t)                  \
    F(asf_context_t, broadcast, uint8_t)                         \
    F(asf_context_t, stream_count, int)                          \
    F(asf_context_t, streams, asf_stream_t *)                    \
    F(asf_context_t, video_stream, asf_stream_t *)               \
    F(asf_context_t, total_packets, int64_t)                     \
    F(asf_context_t, streaming, int)                             \
    F(asf_context_t, data_offset, int64_t)                       \
    F(asf_context_t, data_size, int64_t)                         \
    F(asf_context_t, packets_left, int64_t)                      \
    F(asf_context_t, packet_left, uint32_t)                      \
    F(asf_context_t, packet_used, int)                           \
    F(asf_context_t, length_type_flags, uint8_t)                 \
    F(asf_context_t, property_flags, uint8_t)                    \
    F(asf_context_t, packet_length, int)                         \
    F(asf_context_t, sequence, int)                              \
    F(asf_context_t, padding_length, int)                        \
    F(asf_context_t, payload_stream, uint8_t)                    \
    F(asf_context_t, payload_key, uint8_t)                       \
    F(asf_context_t, object_number, int)                         \
    F(asf_context_t, object_offset, uint32_t)                    \
    F(asf_context_t, object_size, uint32_t)                      \
    F(asf_context_t, replicated_length, uint32_t)                \
    F(asf_context_t, replicated_data, uint8_t[32])               \
    F(asf_context_t, replicated_heap, void *)                    \
    F(asf_context_t, payload_length, uint32_t)                   \
    F(asf_context_t, presentation_time, int)                     \
    F(asf_context_t, payloads_left, int8_t)                      \
    F(asf_context_t, payload_length_type, uint8_t)               \
    F(asf_context_t, utf8_convert, asf_utf8_convert_fn)          \
    F(asf_context_t, title, void *)                              \
    F(asf_context_t, author, void *)                             \
    F(asf_context_t, copyright, void *)                          \
    F(asf_context_t, description, void *)                        \
    F(asf_context_t, title_len, int)                             \
    F(asf_context_t, author_len, int)                            \
    F(asf_context_t, copyright_len, int)                         \
    F(asf_context_t, description_len, int)                       \
    F(asf_context_t, has_playready, int)                         \
    F(asf_context_t, ext_ids, uint8_t[8][256])                   \
    F(asf_context_t, ext_sizes, uint8_t[8][256])                \
                                                                 \
    F(asf_marker_t, time, int64_t)                               \
    F(asf_marker_t, pts_ms, int64_t)                             \
    F(asf_marker_t, offset, int64_t)                             \
    F(asf_marker_t, send_time, uint32_t)                         \
    F(asf_marker_t, flags, uint32_t)                             \
    F(asf_marker_t, name, const char *)                          \
                                                                 \
    F(asf_codec_entry_t, type, int)                              \
    F(asf_codec_entry_t, stream_type, int)                       \
    F(asf_codec_entry_t, name, const char *)                     \
    F(asf_codec_entry_t, description, const char *)              \
    F(asf_codec_entry_t, info, const uint8_t *)                  \
    F(asf_codec_entry_t, info_size, int)                         \
                                                                 \
    F(asf_stream_format_t, number, int)                          \
    F(asf_stream_format_t, type, int)                            \
    F(asf_stream_format_t, codec_id, int)                        \
    F(asf_stream_format_t, codec_tag, uint32_t)                  \
    F(asf_stream_format_t, sub_format_tag, uint32_t)             \
    F(asf_stream_format_t, extradata, const uint8_t *)           \
    F(asf_stream_format_t, extradata_size, int)                  \
    F(asf_stream_format_t, channels, int)                        \
    F(asf_stream_format_t, sample_rate, int)                     \
    F(asf_stream_format_t, bits_per_sample, int)                 \
    F(asf_stream_format_t, valid_bits, int)                      \
    F(asf_stream_format_t, channel_mask, uint32_t)               \
    F(asf_stream_format_t, block_align, int)                     \
    F(asf_stream_format_t, average_bytes_per_second, int)        \
    F(asf_stream_format_t, bit_rate, int)                        \
    F(asf_stream_format_t, width, int)                           \
    F(asf_stream_format_t, height, int)                          \
    F(asf_stream_format_t, frame_duration, int64_t)              \
    F(asf_stream_format_t, frame_rate, double)                   \
    F(asf_stream_format_t, max_object_size, int)                 \
    F(asf_stream_format_t, language, const char *)              \
                                                                 \
    F(asf_tag_meaning_t, meaning, int)                           \
    F(asf_tag_meaning_t, key, const char *)                      \
    F(asf_tag_meaning_t, label, const char *)                    \
    F(asf_tag_meaning_t, names, const char *const *)             \
    F(asf_tag_meaning_t, zero_based, const char *)               \
    F(asf_tag_meaning_t, text_only, int)

/* One row of a compiler's view: a field's offset and size, or, with a null
 * field name, a record's size and alignment. */
typedef struct asfkit_layout_row {
    /* The type's name as text, made by the # operator from the list entry, and repeated on the row
       of each of its fields. A field name alone does not identify a row: codec_id occurs in
       xmedia_codec_t, xmedia_codec_tag_t and asf_stream_format_t, and flags in asf_stream_t,
       asf_context_t and asf_marker_t, so rows are matched on record and field together. The C
       table points at string literals of its own translation unit; compare the characters, since
       equal names from two compilers' tables need not share an address. */
    const char *record;
    /* Test this for null before comparing it as a string, since it also decides how offset is to
       be read. In the C table all field rows come first and the record rows follow, because
       record_layout.c expands the field list before the record list. asf_guid_t, for example,
       gives {"asf_guid_t", "bytes", 0, 16} from the first and {"asf_guid_t", NULL, 1, 16} from the
       second: sixteen single bytes start at 0 and need no alignment beyond 1. */
    const char *field;
    /* On a field's row, the distance in bytes from the start of the record, so a record's first
       member has 0; on a record's row it is at least 1. The C file finds the alignment by placing
       the record behind one char: xmedia_codec_tag_t, three 4-byte members, is pushed from 1 to 4
       and so reports 4. A member that grows or moves usually shifts those after it as well, so in
       a run of differing offsets the first one is where to look. */
    uint32_t offset; /* records: their alignment */
    /* For a field, the member's own storage: an array counts whole, so ext_ids[8][256] is 2048,
       while a pointer such as title counts only as a pointer, whatever it points to. For a record,
       the tail padding is included, so the size can exceed the end of the last field. In
       asf_marker_t three int64_t and two uint32_t fill 32 bytes and name follows: with 8-byte
       pointers that makes 40, and with 4-byte pointers 36, rounded up to 40 where int64_t is
       aligned to 8 but left at 36 where it is aligned to 4. */
    uint32_t size;
} asfkit_layout_row;

#ifdef __cplusplus
extern "C" {
#endif
/* The C compiler's view, from record_layout.c. */
const asfkit_layout_row *asfkit_c_layout(int *count);
#ifdef __cplusplus
}
#endif

#endif
