/* The C side of the Java benchmark, in the same JVM: the buffered demux of
 * asfkit_bench (asf_file_io_open, the header parsed, every object read with
 * asf_parse), so that both sides take turns in one process. */
#include <jni.h>

#include <asfkit/asf.h>
#include <fcntl.h>

/* The object count; -1 when the file does not open or parse. */
JNIEXPORT jlong JNICALL Java_AsfReadBench_cDemux(JNIEnv *env, jclass cls, jstring path) {
    (void)cls;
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
