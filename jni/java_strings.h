// Strings between the library and the JVM. Java strings are UTF-16; the
// library's are UTF-8 (names, messages) or UTF-16LE as the file stores them
// (text values). NewStringUTF would take modified UTF-8, which differs from
// UTF-8 beyond U+FFFF and rejects malformed input under -Xcheck:jni, so
// every string goes through NewString from UTF-16 units instead.
#ifndef ASFKIT_JNI_JAVA_STRINGS_H
#define ASFKIT_JNI_JAVA_STRINGS_H

#include <jni.h>

#include <cstddef>
#include <cstdint>

namespace asfkit {

// A Java string of the UTF-8 text (a malformed sequence becomes U+FFFD);
// null with an OutOfMemoryError pending when memory is exhausted.
jstring java_string_utf8(JNIEnv *env, const char *utf8);
// A Java string of the UTF-16LE units at data, up to the first U+0000 or
// the end of the `size` bytes (an odd last byte is ignored).
jstring java_string_utf16le(JNIEnv *env, const uint8_t *data, size_t size);

// Throws a new exception of `class_name` (e.g. "java/io/IOException") with
// the UTF-8 message. Returns false when even that failed (an error is then
// pending anyway).
bool throw_java(JNIEnv *env, const char *class_name, const char *utf8_message);

// A path or other string from Java as UTF-8, released on every way out:
// the bytes of its modified UTF-8 with each surrogate pair as one 4-byte
// sequence (what modified_utf8_to_utf8 makes of GetStringUTFChars), copied
// out of the string in one call, in place when short.
class Utf8FromJava {
public:
    Utf8FromJava(JNIEnv *env, jstring s);
    ~Utf8FromJava();
    Utf8FromJava(const Utf8FromJava &) = delete;
    Utf8FromJava &operator=(const Utf8FromJava &) = delete;
    // Null when s was null or memory ran out.
    const char *get() const { return utf8_; }

private:
    static constexpr int kShort = 256;  // UTF-16 units kept in place
    char *utf8_ = nullptr;
    char *heap_ = nullptr;
    char short_[3 * kShort + 1];
};

}  // namespace asfkit

#endif
