/* The C side of the Java benchmark, in the same JVM: the buffered demux of
 * asfkit_bench (asf_file_io_open, the header parsed, every object read with
 * asf_parse and copied out, as AsfFile.readSample copies each into the
 * caller's buffer), and the header-only open a scanner's C side makes, so
 * that both sides take turns in one process. */
#include <jni.h>

#include <asfkit/asf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

/* The object count; -1 when the file does not open or parse. Each object's
 * bytes are copied into a block of 8 MiB (larger ones in part, as
 * readSample fills the room it is given). */
JNIEXPORT jlong JNICALL Java_AsfReadBench_cDemux(JNIEnv *env, jclass cls, jstring path) {
    (void)cls;
    enum { kRoom = 8 << 20 };
    static unsigned char *room;
    if (room == NULL && (room = malloc(kRoom)) == NULL) return -1;
    const char *name = (*env)->GetStringUTFChars(env, path, NULL);
    if (name == NULL) return -1;
    xmedia_io_t *io = asf_file_io_open(name, O_RDONLY);
    (*env)->ReleaseStringUTFChars(env, path, name);
    if (io == NULL) return -1;
    asf_context_t *ctx = asf_create(io, NULL);
    jlong objects = -1;
    if (ctx != NULL) {
        asf_set_diagnostics(ctx, NULL, NULL);
        if (asf_parseheader(ctx) == 0) {
            objects = 0;
            for (;;) {
                xmedia_packet_t *pkt = NULL;
                int r = asf_parse(ctx, &pkt);
                if (pkt != NULL) {
                    ++objects;
                    memcpy(room, pkt->data, pkt->size < kRoom ? (size_t)pkt->size : (size_t)kRoom);
                    asf_packet_unref(pkt);
                }
                if (r == 1) break;
            }
        }
    }
    asf_destroy(ctx);
    asf_file_io_close(io);
    return objects;
}

/* The header-only open of asfkit_bench's header rows: open, the header
 * walk, the index offset, close. The offset; -1 when the file does not open
 * or parse. */
JNIEXPORT jlong JNICALL Java_AsfReadBench_cHeaderOpen(JNIEnv *env, jclass cls, jstring path) {
    (void)cls;
    const char *name = (*env)->GetStringUTFChars(env, path, NULL);
    if (name == NULL) return -1;
    xmedia_io_t *io = asf_file_io_open(name, O_RDONLY);
    (*env)->ReleaseStringUTFChars(env, path, name);
    if (io == NULL) return -1;
    asf_context_t *ctx = asf_create(io, NULL);
    jlong offset = -1;
    int64_t data_size = 0;
    if (ctx != NULL && asf_parseheader_only(ctx, &data_size) == 0) offset = asf_indexobject_offset(ctx);
    asf_destroy(ctx);
    asf_file_io_close(io);
    return offset;
}
