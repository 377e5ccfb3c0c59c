/* Compiled as strict C99: the public headers must be valid C, and a C caller
 * links against the shared library with nothing but them. */
#include <asfkit/asfkit.h>

#include <stddef.h>
#include <stdio.h>

/* Each failed check returns a nonzero code at once, so the exit status points to the check; 8
   stands for two neighbouring ones. */
int main(void) {
    asf_context_t *ctx;
    xmedia_packet_t *pkt;
    xmedia_io_t *io = asf_posix_io_open("/nonexistent/asfkit/file.asf", 0);
    if (io != NULL) return 1;
    if (asf_create(NULL, NULL) != NULL) return 2;

    /* A new packet comes with one reference, held by the caller, so a single unref has to bring
       the count to 0. */
    pkt = xmedia_packet_new(0, 16);
    if (pkt == NULL || pkt->refcount != 1 || pkt->size != 16 || pkt->pts != -1) return 3;
    if (asf_packet_unref(pkt) != 0) return 4;

    /* A context over a stream that reads nothing. */
    {
        /* The context keeps using this stream, so asf_destroy has to run before the block ends. */
        xmedia_io_t dummy = {0};
        ctx = asf_create(&dummy, asf_utf16le_to_utf8);
        if (ctx == NULL || asf_stream_count(ctx) != 0 || asf_stream(ctx, 0) != NULL ||
            asf_stream_by_number(ctx, 1) != NULL) return 5;
        if (asf_indexobject_offset(ctx) != -50) return 6;
        if (asf_marker_count(ctx) != 0 || asf_marker_at(ctx, 0) != NULL || asf_codec_at(ctx, 0) != NULL) return 7;
        if (asf_stream_codec_name(ctx, 1)[0] != '\0' || xmedia_codec_name(1, 0x0161)[0] == '\0') return 8;
        /* The tag is the text "WMV3" read as a little-endian number: 57 4D 56 33. */
        if (xmedia_codec_id(xmedia_codec_wav_tags, 0x0161) != XMEDIA_CODEC_WMAV2 ||
            xmedia_codec_id(xmedia_codec_video_tags, 0x33564D57u) != XMEDIA_CODEC_WMV3) return 8;
        if (asf_index_object_stream_count(ctx) != 0 || asf_index_object_packet(ctx, 0, 0) != -1) return 11;
        {
            asf_stream_format_t format;
            /* Stream 1 does not exist, so the call returns 0, yet language must still point to an
               empty string, as it is read here. */
            if (asf_stream_format(ctx, 1, &format) != 0 || format.language[0] != '\0') return 9;
            if (asf_start_time(ctx) != -1 || asf_measured_duration(ctx) != -1 || asf_play_duration(ctx, NULL) != -1)
                return 10;
        }
        asf_destroy(ctx);
    }
    printf("sizeof(asf_context_t)=%u sizeof(asf_stream_t)=%u sizeof(xmedia_packet_t)=%u offsetof(asf_context_t, ext_ids)=%u\n",
           (unsigned)sizeof(asf_context_t), (unsigned)sizeof(asf_stream_t), (unsigned)sizeof(xmedia_packet_t),
           (unsigned)offsetof(asf_context_t, ext_ids));
    return 0;
}
