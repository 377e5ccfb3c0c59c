/*
 * Carries text across the JNI as explicit UTF-16 units. Toward Java, both converters fill a jchar
 * array in native memory and let NewString copy it; throw_java builds its exception's message the
 * same way. From Java, the Utf8FromJava constructor copies the units out and encodes them itself
 * into memory that the object owns, so the pointer from get() is good only while the object lives.
 */
#include "jni/java_strings.h"

#include <cstring>

#include "asf/unicode.h"
#include "xmedia/alloc.h"

namespace asfkit {

namespace {

jstring new_string(JNIEnv *env, const jchar *units, size_t count) {
    return env->NewString(units, static_cast<jsize>(count));
}

}  // namespace

jstring java_string_utf8(JNIEnv *env, const char *utf8) {
    size_t n = std::strlen(utf8);
    // Never more UTF-16 units than bytes; one extra so an empty string
    // allocates something.
    MemPtr<jchar> units(static_cast<jchar *>(mem_alloc((n + 1) * sizeof(jchar))));
    if (!units) {
        throw_java(env, "java/lang/OutOfMemoryError", "out of native memory");
        return nullptr;
    }
    // The library's decoder writes UTF-16LE; in place, each unit's two bytes
    // become one jchar (walking forward overwrites only bytes already read).
    auto *bytes = reinterpret_cast<uint8_t *>(units.get());
    size_t count = utf8_to_utf16le(utf8, n, bytes, false) / 2;
    for (size_t i = 0; i < count; ++i)
        units.get()[i] = static_cast<jchar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return new_string(env, units.get(), count);
}

jstring java_string_utf16le(JNIEnv *env, const uint8_t *data, size_t size) {
    // Both bytes must be zero to stop, so 41 00 goes on; five bytes hold at most two units.
    size_t count = 0;
    while (count < size / 2 && (data[2 * count] | data[2 * count + 1]) != 0) ++count;
    MemPtr<jchar> units(static_cast<jchar *>(mem_alloc((count + 1) * sizeof(jchar))));
    if (!units) {
        throw_java(env, "java/lang/OutOfMemoryError", "out of native memory");
        return nullptr;
    }
    for (size_t i = 0; i < count; ++i)
        units.get()[i] = static_cast<jchar>(data[2 * i] | (data[2 * i + 1] << 8));
    return new_string(env, units.get(), count);
}

bool throw_java(JNIEnv *env, const char *class_name, const char *utf8_message) {
    jclass cls = env->FindClass(class_name);
    if (cls == nullptr) return false;
    jmethodID init = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;)V");
    // A failed lookup leaves an exception pending, under which no string may be created, so the
    // message is made only once init is found.
    jstring message = init != nullptr ? java_string_utf8(env, utf8_message) : nullptr;
    bool thrown = false;
    if (message != nullptr) {
        auto *e = static_cast<jthrowable>(env->NewObject(cls, init, message));
        if (e != nullptr) {
            thrown = env->Throw(e) == 0;
            env->DeleteLocalRef(e);
        }
        env->DeleteLocalRef(message);
    }
    env->DeleteLocalRef(cls);
    return thrown;
}

Utf8FromJava::Utf8FromJava(JNIEnv *env, jstring s) {
    if (s == nullptr) return;
    const size_t n = static_cast<size_t>(env->GetStringLength(s));
    jchar few[kShort];
    MemPtr<jchar> many;
    // Up to 256 units stay in place, in 3 * 256 + 1 = 769 bytes; 257 take the heap for both
    // buffers.
    if (n > kShort) many.reset(static_cast<jchar *>(mem_alloc(n * sizeof(jchar))));
    jchar *units = n > kShort ? many.get() : few;
    // A unit gives at most 3 bytes (a pair 4 for both).
    char *out = n > kShort ? (heap_ = static_cast<char *>(mem_alloc(3 * n + 1))) : short_;
    if (units == nullptr || out == nullptr) return;
    env->GetStringRegion(s, 0, static_cast<jsize>(n), units);
    if (env->ExceptionCheck()) return;
    // Set only after the copy succeeded: an earlier return leaves get() null, while the destructor
    // still frees heap_.
    utf8_ = out;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hex, 4 bytes; the extra step of
            // i skips the low half.
            out += put_utf8(0x10000u + ((u - 0xD800u) << 10) + (units[i + 1] - 0xDC00u), out);
            ++i;
        } else if (u == 0) {
            *out++ = static_cast<char>(0xC0);  // modified UTF-8's NUL
            *out++ = static_cast<char>(0x80);
        } else {
            out += put_utf8(u, out);  // a lone surrogate half as its 3 bytes
        }
    }
    *out = '\0';
}

Utf8FromJava::~Utf8FromJava() { mem_free(heap_); }

}  // namespace asfkit
