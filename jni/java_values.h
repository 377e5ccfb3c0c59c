// Library values as Java values: a tag's value as the Java side shows it,
// bytes as a byte[].
#ifndef ASFKIT_JNI_JAVA_VALUES_H
#define ASFKIT_JNI_JAVA_VALUES_H

#include <jni.h>

#include <asfkit/asf_tags.h>

#include <cstddef>
#include <cstdint>

namespace asfkit {

// The value of one attribute as text: UTF-16 text as it is, numbers in
// decimal, booleans as "true"/"false", GUIDs as {XXXXXXXX-...}; "" for a
// byte array. Null only with an OutOfMemoryError pending.
jstring tag_value(JNIEnv *env, const asf_tag_t *t);
// The whole file's text-shown values as {name, value, name, value, ...}:
// the records at(0) .. at(n - 1) of stream 0 that are not byte arrays (a
// null record is left out). Null when memory ran out.
jobjectArray whole_file_tag_pairs(JNIEnv *env, int n, const asf_tag_t *(*at)(void *, int), void *source);
// A new byte[] of the bytes; null with an OutOfMemoryError pending.
jbyteArray byte_array(JNIEnv *env, const uint8_t *data, size_t size);

}  // namespace asfkit

#endif
