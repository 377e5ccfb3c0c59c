// The Source bridge (jni/java_source_io.h). A Source is read into the one
// Java byte array the bridge keeps (a global reference), then copied out
// with GetByteArrayRegion: one JNI call and one copy per readAt, none per
// value the library reads, since the buffered and in-order streams read
// ahead. readAt may give fewer bytes than asked (as a MediaDataSource does):
// it is called again until the stream has what it needs; -1 and 0 are the
// end of the data. The Java side catches what the app's Source throws (and
// answers -2), so no exception is pending here; one that is anyway (from
// the JVM itself) ends the read as a failure and is left for the Java
// caller to see.
#include "jni/java_source_io.h"

#include <asfkit/asf.h>

#include <cstdint>
#include <new>

#include "xmedia/alloc.h"
#include "xmedia/buffered_io.h"
#include "xmedia/byte_order.h"
#include "xmedia/in_order_io.h"

namespace asfkit {

namespace {

struct JavaSource {
    JavaVM *vm;
    jobject reader;      // global
    jmethodID read_at;   // int readAt(long, byte[], int, int)
    jbyteArray buffer;   // global
    jint buffer_size;
    int64_t next;        // in order: the position of the next byte
};

// The window of an in-order stream: it holds at least half of itself from
// before its last fill, which must cover the packet reader's steps back (up
// to its largest window, 64 KiB). And how much of its start it keeps until
// the header's size is known, and at most.
constexpr int kInOrderWindow = 256 * 1024;
constexpr int64_t kKeepAtMost = int64_t{64} << 20;

JNIEnv *env_of(const JavaSource &s) {
    void *env = nullptr;
    if (s.vm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK) return nullptr;
    return static_cast<JNIEnv *>(env);
}

// Up to n bytes at `at`, at least `least` unless the Source ends or fails
// first (sys_pread's contract).
int64_t source_read_at(void *self, void *p, int64_t n, int64_t at, int64_t least) {
    JavaSource &s = *static_cast<JavaSource *>(self);
    JNIEnv *env = env_of(s);
    if (env == nullptr || env->ExceptionCheck()) return -1;
    auto *out = static_cast<jbyte *>(p);
    int64_t done = 0;
    while (done < least) {
        const jint ask = n - done < s.buffer_size ? static_cast<jint>(n - done) : s.buffer_size;
        const jint got = env->CallIntMethod(s.reader, s.read_at, static_cast<jlong>(at + done), s.buffer, 0, ask);
        if (env->ExceptionCheck() || got < -1 || got > ask) return done > 0 ? done : -1;
        if (got <= 0) break;
        env->GetByteArrayRegion(s.buffer, 0, got, out + done);
        done += got;
    }
    return done;
}

int64_t source_read_next(void *self, void *p, int64_t n, int64_t least) {
    JavaSource &s = *static_cast<JavaSource *>(self);
    const int64_t got = source_read_at(self, p, n, s.next, least);
    if (got > 0) s.next += got;
    return got;
}

void release_bridge(void *self) {
    auto *s = static_cast<JavaSource *>(self);
    if (s == nullptr) return;
    if (JNIEnv *env = env_of(*s)) {
        if (s->reader != nullptr) env->DeleteGlobalRef(s->reader);
        if (s->buffer != nullptr) env->DeleteGlobalRef(s->buffer);
    }
    mem_free(s);
}

void throw_no_memory(JNIEnv *env) {
    jclass c = env->FindClass("java/lang/OutOfMemoryError");
    if (c != nullptr) env->ThrowNew(c, "out of native memory");
}

}  // namespace

xmedia_io_t *java_source_open(JNIEnv *env, jobject reader, jbyteArray buffer, int64_t size,
                              void (**close_io)(xmedia_io_t *)) {
    void *mem = mem_calloc(1, sizeof(JavaSource));
    if (mem == nullptr) {
        throw_no_memory(env);
        return nullptr;
    }
    auto *s = new (mem) JavaSource{};
    jclass type = env->GetObjectClass(reader);
    s->read_at = env->GetMethodID(type, "readAt", "(J[BII)I");
    env->DeleteLocalRef(type);
    if (s->read_at == nullptr || env->GetJavaVM(&s->vm) != JNI_OK) {
        mem_free(s);
        if (!env->ExceptionCheck()) throw_no_memory(env);
        return nullptr;
    }
    s->reader = env->NewGlobalRef(reader);
    s->buffer = static_cast<jbyteArray>(env->NewGlobalRef(buffer));
    s->buffer_size = env->GetArrayLength(buffer);
    if (s->reader == nullptr || s->buffer == nullptr || s->buffer_size <= 0) {
        release_bridge(s);
        throw_no_memory(env);
        return nullptr;
    }
    xmedia_io_t *io;
    if (size >= 0) {
        io = buffered_open_reader(PositionedReader{s, source_read_at, release_bridge}, size, kReadAhead);
        *close_io = buffered_close;
    } else {
        io = in_order_open(SequentialReader{s, source_read_next, release_bridge}, kKeepAtMost, kInOrderWindow);
        *close_io = in_order_close;
    }
    if (io == nullptr) throw_no_memory(env);  // the bridge went with it
    return io;
}

xmedia_io_t *in_order_fd_open(int fd, void (**close_io)(xmedia_io_t *)) {
    *close_io = in_order_close;
    return in_order_open_fd(fd, kKeepAtMost, kInOrderWindow);
}

bool keep_in_order_header(xmedia_io_t *io) {
    // GUID (16), Object Size (8).
    uint8_t head[24];
    if (xmedia_io_read(io, head, sizeof head) != static_cast<int64_t>(sizeof head)) {
        xmedia_io_seek(io, 0, SEEK_SET);
        return false;
    }
    const uint64_t size = load_le(head + 16, 8);
    const uint64_t data_head = ASF_DATA_OBJECT_HEADER_SIZE;
    const uint64_t keep = size < static_cast<uint64_t>(kKeepAtMost) - data_head ? size + data_head : kKeepAtMost;
    in_order_keep(io, static_cast<int64_t>(keep));
    return xmedia_io_seek(io, 0, SEEK_SET) == 0;
}

}  // namespace asfkit
