#include "jni/asf_exception.h"

#include <cstdarg>
#include <cstdio>

#include "jni/java_strings.h"

namespace asfkit {

bool throw_asf(JNIEnv *env, AsfErrorKind kind, const char *utf8_message) {
    // Looked up per throw (through the calling class's loader, as FindClass
    // does from a native method): no global reference is kept.
    jclass cls = env->FindClass("com/quarvilon/talbenix/AsfException");
    if (cls == nullptr) return false;
    jmethodID init = env->GetMethodID(cls, "<init>", "(ILjava/lang/String;)V");
    jstring message = init != nullptr ? java_string_utf8(env, utf8_message) : nullptr;
    bool thrown = false;
    if (message != nullptr) {
        auto *e = static_cast<jthrowable>(env->NewObject(cls, init, static_cast<jint>(kind), message));
        if (e != nullptr) {
            thrown = env->Throw(e) == 0;
            env->DeleteLocalRef(e);
        }
        env->DeleteLocalRef(message);
    }
    env->DeleteLocalRef(cls);
    return thrown;
}

bool throw_asf_format(JNIEnv *env, AsfErrorKind kind, const char *format, ...) {
    char message[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    return throw_asf(env, kind, message);
}

}  // namespace asfkit
