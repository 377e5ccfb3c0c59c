// AsfFile's samples and seeking: next() and readSample() over one reader
// loop (jni/native_file.h), the key seek, the times read from the data, the
// damage counters, and the cancel flag that close() raises from another
// thread. No call allocates on the Java heap per sample but next(), which
// hands out a byte[] by design.
#include <jni.h>

#include <asfkit/asfkit.h>

#include <cstdint>
#include <cstring>

#include "jni/java_values.h"
#include "jni/native_file.h"

namespace {

using asfkit::from_handle;
using asfkit::NativeFile;

// {stream, pts ms, key, position, size} of an object into `facts`.
void put_facts(JNIEnv *env, asf_context_t *ctx, xmedia_packet_t *pkt, jlongArray facts) {
    int size = 0;
    asf_packet_data(pkt, &size);
    const jlong values[] = {asf_stream_id(asf_stream_from_packet(pkt)), asf_packet_pts(pkt, ctx),
                            asf_packet_has_key(pkt) != 0 ? 1 : 0, asf_packet_pos(pkt), size};
    env->SetLongArrayRegion(facts, 0, 5, values);
}

constexpr jint kEnd = -1;
constexpr jint kTooSmall = -2;

}  // namespace

extern "C" {

// Raised by close() on another thread while a call may be running.
JNIEXPORT void JNICALL Java_com_quarvilon_talbenix_AsfFile_cancel(JNIEnv *, jclass, jlong handle) {
    asfkit::cancel(&from_handle(handle)->reader);
}

// The next media object's bytes, its facts in `facts`; null at the end of
// the data, when the stream fails or once cancelled.
JNIEXPORT jbyteArray JNICALL Java_com_quarvilon_talbenix_AsfFile_next(JNIEnv *env, jclass, jlong handle,
                                                                     jlongArray facts) {
    NativeFile *f = from_handle(handle);
    xmedia_packet_t *pkt = asfkit::next_object(f);
    if (pkt == nullptr) return nullptr;
    put_facts(env, f->ctx, pkt, facts);
    int size = 0;
    const uint8_t *bytes = asf_packet_data(pkt, &size);
    jbyteArray data = asfkit::byte_array(env, bytes, size > 0 ? static_cast<size_t>(size) : 0);
    asf_packet_unref(pkt);
    return data;
}

// Copies the next object's bytes to `offset` of a direct buffer (`direct`)
// or of an array (`array`), `room` bytes there. Its size, kEnd at the end
// (as next), or kTooSmall with the object kept for the next call and its
// size in facts[4].
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfFile_readSample(JNIEnv *env, jclass, jlong handle,
                                                                      jobject direct, jbyteArray array,
                                                                      jint offset, jint room, jlongArray facts) {
    NativeFile *f = from_handle(handle);
    xmedia_packet_t *pkt = asfkit::next_object(f);
    if (pkt == nullptr) return kEnd;
    int size = 0;
    const uint8_t *bytes = asf_packet_data(pkt, &size);
    if (size < 0) size = 0;
    if (size > room) {
        f->pending = pkt;
        const jlong needed = size;
        env->SetLongArrayRegion(facts, 4, 1, &needed);
        return kTooSmall;
    }
    if (direct != nullptr) {
        auto *base = static_cast<uint8_t *>(env->GetDirectBufferAddress(direct));
        if (base != nullptr && size > 0) std::memcpy(base + offset, bytes, static_cast<size_t>(size));
    } else if (size > 0) {
        env->SetByteArrayRegion(array, offset, size, reinterpret_cast<const jbyte *>(bytes));
    }
    put_facts(env, f->ctx, pkt, facts);
    asf_packet_unref(pkt);
    return size;
}

// asf_seek_key: time in microseconds on the pts line, stream 0 for the
// default one, direction 0 forward, else backward. A held object goes. The
// index behind the data is read at the first seek; a stream read in order
// (a source of unknown length, a pipe) is not sought in at all: 2.
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfFile_seekKey(JNIEnv *, jclass, jlong handle, jlong time_us,
                                                                  jint stream, jint direction) {
    NativeFile *f = from_handle(handle);
    if (xmedia_io_length(f->io) < 0) return 2;
    asf_read_indexes(f->ctx);
    asf_packet_unref(f->pending);
    f->pending = nullptr;
    f->at_end = false;
    int r = asf_seek_key(f->ctx, static_cast<int64_t>(time_us), stream, direction);
    return asfkit::is_cancelled(&f->reader) ? 3 : r;
}

// asf_start_time: read from the first packets on first use, with a
// reader of its own.
JNIEXPORT jlong JNICALL Java_com_quarvilon_talbenix_AsfFile_startTime(JNIEnv *, jclass, jlong handle) {
    return asf_start_time(from_handle(handle)->ctx);
}

// The time of the next object without handing it out: it is kept for the
// next read (a stream read once, in order, has no other way to its start).
// Long.MIN_VALUE at the end of the data (an object's time may be -1).
JNIEXPORT jlong JNICALL Java_com_quarvilon_talbenix_AsfFile_peekTime(JNIEnv *, jclass, jlong handle) {
    NativeFile *f = from_handle(handle);
    if (f->pending == nullptr) f->pending = asfkit::next_object(f);
    return f->pending != nullptr ? asf_packet_pts(f->pending, f->ctx) : INT64_MIN;
}

// asf_play_duration into {ms, measured}: reads only when the header states
// no usable duration.
JNIEXPORT void JNICALL Java_com_quarvilon_talbenix_AsfFile_playDuration(JNIEnv *env, jclass, jlong handle,
                                                                       jlongArray out) {
    int measured = 0;
    const jlong values[] = {asf_play_duration(from_handle(handle)->ctx, &measured), measured};
    env->SetLongArrayRegion(out, 0, 2, values);
}

// The damage counters in asf_damage_t's order, then whether the reader got
// to the end of the data as the header declares it, whether it stopped
// before that end (asf_data_stopped_early) and where it stood.
JNIEXPORT void JNICALL Java_com_quarvilon_talbenix_AsfFile_damage(JNIEnv *env, jclass, jlong handle,
                                                                 jlongArray out) {
    NativeFile *f = from_handle(handle);
    asf_context_t *ctx = f->ctx;
    asf_damage_t d;
    asf_get_damage(ctx, &d);
    const bool early = f->at_end && asf_data_stopped_early(ctx) != 0;
    const bool whole = f->at_end && !early;
    const jlong values[] = {d.packets_skipped,
                            d.payloads_skipped,
                            d.objects_dropped,
                            d.object_bytes_dropped,
                            d.bytes_missing,
                            d.index_entries_declared,
                            d.index_entries_read,
                            static_cast<jlong>(d.header_problems),
                            d.first_kind,
                            d.first_pos,
                            d.last_kind,
                            d.last_pos,
                            whole ? 1 : 0,
                            early ? 1 : 0,
                            xmedia_io_seek(&f->reader.io, 0, SEEK_CUR)};
    env->SetLongArrayRegion(out, 0, 15, values);
}

}  // extern "C"
