#include "jni/java_strings.h"

#include <cstring>

#include "asf/unicode.h"
#include "jni/modified_utf8.h"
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
    const char *modified = env->GetStringUTFChars(s, nullptr);
    if (modified == nullptr) return;
    utf8_ = static_cast<char *>(mem_alloc(std::strlen(modified) + 1));
    if (utf8_ != nullptr) modified_utf8_to_utf8(modified, utf8_);
    env->ReleaseStringUTFChars(s, modified);
}

Utf8FromJava::~Utf8FromJava() { mem_free(utf8_); }

}  // namespace asfkit
