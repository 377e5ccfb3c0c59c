/* The Java suite's decoder: libavcodec's decoder for a stream, configured
 * from what AsfFile.Stream answers (codec tag, rates, channels, bits, block
 * align, byte rate, size, extra data), fed the samples readSample hands out.
 * Test-only (libasfkit_avdecode.so, built when libavcodec's development
 * files are found); the library itself never links libavcodec.
 *
 * A decoder error is any failing send or receive call, and any message the
 * decoder logs at error level: a decoder that conceals a broken frame says
 * so only in its log. The log callback is process-wide, so it counts per
 * decoder context through the class pointer's owner (av_log's first
 * argument is the AVCodecContext). */
#include <jni.h>

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef struct Decoder {
    AVCodecContext *ctx;
    AVPacket *pkt;
    AVFrame *frame;
    long frames;
    long errors;
    char last_error[256];
} Decoder;

static Decoder *of(jlong handle) { return (Decoder *)(intptr_t)handle; }

static void note_error(Decoder *d, const char *what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(code, text, sizeof text);
    d->errors++;
    snprintf(d->last_error, sizeof d->last_error, "%s: %s", what, text);
}

/* Error-level messages of a decoder context count as its errors. */
static void log_callback(void *avcl, int level, const char *fmt, va_list args) {
    if (level > AV_LOG_ERROR || avcl == NULL) return;
    const AVClass *cls = *(const AVClass **)avcl;
    if (cls == NULL || strcmp(cls->class_name, "AVCodecContext") != 0) return;
    AVCodecContext *ctx = (AVCodecContext *)avcl;
    Decoder *d = (Decoder *)ctx->opaque;
    if (d == NULL) return;
    d->errors++;
    vsnprintf(d->last_error, sizeof d->last_error, fmt, args);
}

/* What ffmpeg's WAVE reader makes of a format tag: PCM by its bits. */
static enum AVCodecID audio_codec(uint32_t tag, int bits) {
    if (tag == 0x0001) {
        switch (bits) {
        case 8: return AV_CODEC_ID_PCM_U8;
        case 16: return AV_CODEC_ID_PCM_S16LE;
        case 24: return AV_CODEC_ID_PCM_S24LE;
        case 32: return AV_CODEC_ID_PCM_S32LE;
        default: return AV_CODEC_ID_NONE;
        }
    }
    if (tag == 0x0003) return bits == 64 ? AV_CODEC_ID_PCM_F64LE : AV_CODEC_ID_PCM_F32LE;
    const struct AVCodecTag *tables[] = {avformat_get_riff_audio_tags(), NULL};
    return av_codec_get_id(tables, tag);
}

static enum AVCodecID video_codec(uint32_t tag) {
    const struct AVCodecTag *tables[] = {avformat_get_riff_video_tags(), NULL};
    return av_codec_get_id(tables, tag);
}

static void release(Decoder *d) {
    if (d == NULL) return;
    avcodec_free_context(&d->ctx);
    av_packet_free(&d->pkt);
    av_frame_free(&d->frame);
    av_free(d);
}

/* A handle, or 0 when no decoder knows the codec; a negative handle is an
 * error of avcodec_open2 (its code). */
JNIEXPORT jlong JNICALL Java_com_quarvilon_talbenix_AvDecoder_open(JNIEnv *env, jclass cls, jboolean audio,
                                                                  jlong tag, jint sample_rate, jint channels,
                                                                  jint bits, jint block_align, jint bit_rate,
                                                                  jint width, jint height, jbyteArray extra) {
    (void)cls;
    av_log_set_callback(log_callback);
    enum AVCodecID id = audio ? audio_codec((uint32_t)tag, bits) : video_codec((uint32_t)tag);
    const AVCodec *codec = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : NULL;
    if (codec == NULL) return 0;
    Decoder *d = av_mallocz(sizeof *d);
    if (d == NULL) return AVERROR(ENOMEM);
    d->ctx = avcodec_alloc_context3(codec);
    d->pkt = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (d->ctx == NULL || d->pkt == NULL || d->frame == NULL) {
        release(d);
        return AVERROR(ENOMEM);
    }
    AVCodecContext *c = d->ctx;
    c->opaque = d;
    c->codec_tag = (unsigned)tag;
    c->bits_per_coded_sample = bits;
    c->bit_rate = bit_rate;
    if (audio) {
        c->sample_rate = sample_rate;
        av_channel_layout_default(&c->ch_layout, channels);
        c->block_align = block_align;
    } else {
        c->width = width;
        c->height = height < 0 ? -height : height;
    }
    jsize n = extra != NULL ? (*env)->GetArrayLength(env, extra) : 0;
    if (n > 0) {
        c->extradata = av_mallocz((size_t)n + AV_INPUT_BUFFER_PADDING_SIZE);
        if (c->extradata == NULL) {
            release(d);
            return AVERROR(ENOMEM);
        }
        (*env)->GetByteArrayRegion(env, extra, 0, n, (jbyte *)c->extradata);
        c->extradata_size = n;
    }
    int r = avcodec_open2(c, codec, NULL);
    if (r < 0) {
        release(d);
        return r;
    }
    return (jlong)(intptr_t)d;
}

static void drain(Decoder *d) {
    for (;;) {
        int r = avcodec_receive_frame(d->ctx, d->frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) {
            note_error(d, "receive", r);
            return;
        }
        d->frames++;
        av_frame_unref(d->frame);
    }
}

/* Decodes `size` bytes at `offset` of a direct buffer (null: flushes). */
JNIEXPORT void JNICALL Java_com_quarvilon_talbenix_AvDecoder_decode(JNIEnv *env, jclass cls, jlong handle,
                                                                   jobject buffer, jint offset, jint size,
                                                                   jlong pts, jboolean key) {
    (void)cls;
    Decoder *d = of(handle);
    int r;
    if (buffer == NULL) {
        r = avcodec_send_packet(d->ctx, NULL);
    } else {
        const uint8_t *base = (*env)->GetDirectBufferAddress(env, buffer);
        if (av_new_packet(d->pkt, size) < 0) {
            note_error(d, "packet", AVERROR(ENOMEM));
            return;
        }
        memcpy(d->pkt->data, base + offset, (size_t)size);
        d->pkt->pts = pts;
        if (key) d->pkt->flags |= AV_PKT_FLAG_KEY;
        r = avcodec_send_packet(d->ctx, d->pkt);
        av_packet_unref(d->pkt);
    }
    if (r < 0 && r != AVERROR_EOF) note_error(d, "send", r);
    drain(d);
}

JNIEXPORT jlong JNICALL Java_com_quarvilon_talbenix_AvDecoder_frames(JNIEnv *env, jclass cls, jlong handle) {
    (void)env;
    (void)cls;
    return of(handle)->frames;
}

JNIEXPORT jlong JNICALL Java_com_quarvilon_talbenix_AvDecoder_errors(JNIEnv *env, jclass cls, jlong handle) {
    (void)env;
    (void)cls;
    return of(handle)->errors;
}

JNIEXPORT jstring JNICALL Java_com_quarvilon_talbenix_AvDecoder_lastError(JNIEnv *env, jclass cls, jlong handle) {
    (void)cls;
    return (*env)->NewStringUTF(env, of(handle)->last_error);
}

JNIEXPORT jstring JNICALL Java_com_quarvilon_talbenix_AvDecoder_name(JNIEnv *env, jclass cls, jlong handle) {
    (void)cls;
    return (*env)->NewStringUTF(env, of(handle)->ctx->codec->name);
}

JNIEXPORT void JNICALL Java_com_quarvilon_talbenix_AvDecoder_close(JNIEnv *env, jclass cls, jlong handle) {
    (void)env;
    (void)cls;
    release(of(handle));
}
