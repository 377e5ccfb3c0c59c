/*
 * Carries text between native buffers and Java strings, and raises Java exceptions from native
 * code. The two conversions to Java fill a temporary array of UTF-16 units and end in new_string;
 * the UTF-8 one steps through its input with decode_utf8, which consumes at least one byte even
 * when the input is malformed. throw_java builds its message through the same UTF-8 conversion.
 * Utf8FromJava goes the other way and owns its copy until it is destroyed.
 */
#include "jni/java_strings.h"

#include <cstring>

#include "jni/modified_utf8.h"
#include "xmedia/alloc.h"

namespace asfkit {

namespace {

constexpr jchar kReplacement = 0xFFFD;

// Decodes one sequence at s (n bytes left, n > 0); *used gets its length.
// Overlong forms, surrogates and values beyond U+10FFFF are malformed.
uint32_t decode_utf8(const unsigned char *s, size_t n, size_t *used) {
    unsigned char c = s[0];
    *used = 1;
    if (c < 0x80) return c;
    size_t len;
    uint32_t v;
    uint32_t min;
    if ((c & 0xE0) == 0xC0) {
        // min is the smallest value that needs this length: C0 80 decodes to 0, below 0x80, and so
        // is refused as overlong.
        len = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, v = c & 0x07, min = 0x10000;
    } else {
        return kReplacement;
    }
    // *used is still 1 here, so only the lead byte is replaced and decoding resumes at the next
    // one: a text cut off after E2 82 ends in two U+FFFD.
    if (n < len) return kReplacement;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return kReplacement;
        v = (v << 6) | (s[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return kReplacement;
    *used = len;
    return v;
}

jstring new_string(JNIEnv *env, const jchar *units, size_t count) {
    return env->NewString(units, static_cast<jsize>(count));
}

}  // namespace

jstring java_string_utf8(JNIEnv *env, const char *utf8) {
    const auto *s = reinterpret_cast<const unsigned char *>(utf8);
    size_t n = std::strlen(utf8);
    // Never more UTF-16 units than bytes; one extra so an empty string
    // allocates something.
    MemPtr<jchar> units(static_cast<jchar *>(mem_alloc((n + 1) * sizeof(jchar))));
    if (!units) {
        throw_java(env, "java/lang/OutOfMemoryError", "out of native memory");
        return nullptr;
    }
    size_t count = 0;
    for (size_t i = 0; i < n;) {
        size_t used;
        uint32_t v = decode_utf8(s + i, n - i, &used);
        i += used;
        if (v >= 0x10000) {
            // U+1F600 leaves 0xF600: the top ten bits (0x3D) give D83D, the low ten (0x200) give
            // DE00.
            v -= 0x10000;
            units.get()[count++] = static_cast<jchar>(0xD800 + (v >> 10));
            units.get()[count++] = static_cast<jchar>(0xDC00 + (v & 0x3FF));
        } else {
            units.get()[count++] = static_cast<jchar>(v);
        }
    }
    return new_string(env, units.get(), count);
}

jstring java_string_utf16le(JNIEnv *env, const uint8_t *data, size_t size) {
    // A unit ends the text only when both its bytes are zero, so 41 00 ("A") does not.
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
            // From here the exception is pending; DeleteLocalRef is among the few JNI calls still
            // allowed.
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
    // The copy can only shrink: a 6-byte surrogate pair becomes 4 bytes, so the modified length
    // plus one is room enough.
    if (utf8_ != nullptr) modified_utf8_to_utf8(modified, utf8_);
    env->ReleaseStringUTFChars(s, modified);
}

Utf8FromJava::~Utf8FromJava() { mem_free(utf8_); }

}  // namespace asfkit
