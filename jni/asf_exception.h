// Throwing com.quarvilon.talbenix.AsfException from native code: the kind
// (the order of AsfException.Kind) and the library's UTF-8 message.
#ifndef ASFKIT_JNI_ASF_EXCEPTION_H
#define ASFKIT_JNI_ASF_EXCEPTION_H

#include <jni.h>

namespace asfkit {

// The ordinals of AsfException.Kind: keep both in the same order.
enum class AsfErrorKind : jint {
    kNotAsf = 0,
    kHeaderDamaged = 1,
    kReadFailed = 2,
    kCannotOpen = 3,
    kBeingEdited = 4,
    kNotWritten = 5,
};

// Throws a new AsfException of the kind with the message. Returns false
// when even that failed (an error such as OutOfMemoryError is then pending).
bool throw_asf(JNIEnv *env, AsfErrorKind kind, const char *utf8_message);

// The same with a printf-style message of up to 8 KiB (a path of PATH_MAX
// and its reason fit; a longer one is cut short).
bool throw_asf_format(JNIEnv *env, AsfErrorKind kind, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

}  // namespace asfkit

#endif
