/*
 * Renders tag records as Java strings and arrays. whole_file_tag_pairs goes through the records
 * twice, first to size the array and then to fill it with names and tag_value texts, so `at` has
 * to give the same records both times. A failed allocation ends the work with null, and a
 * half-filled array is not returned.
 */
#include "jni/java_values.h"

#include <cstdio>

#include "jni/java_strings.h"

namespace asfkit {

jstring tag_value(JNIEnv *env, const asf_tag_t *t) {
    // The longest text is a GUID: 32 digits, 4 hyphens, 2 braces and the terminator make 39 bytes;
    // a 64-bit number needs at most 21.
    char text[48];
    switch (t->type) {
    case ASF_TAG_UNICODE: return java_string_utf16le(env, t->data, t->data != nullptr ? t->size : 0);
    case ASF_TAG_BOOL: return java_string_utf8(env, t->number != 0 ? "true" : "false");
    case ASF_TAG_DWORD:
    case ASF_TAG_QWORD:
    case ASF_TAG_WORD:
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(t->number));
        return java_string_utf8(env, text);
    case ASF_TAG_GUID: {
        static const uint8_t kZero[16] = {};
        const uint8_t *b = t->data != nullptr && t->size >= 16 ? t->data : kZero;  // the reader holds 16
        // The first three fields are stored little-endian, so bytes 01 02 03 04 print as 04030201;
        // the last eight print in stored order.
        std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                      b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        return java_string_utf8(env, text);
    }
    default: return java_string_utf8(env, "");
    }
}

jobjectArray whole_file_tag_pairs(JNIEnv *env, int n, const asf_tag_t *(*at)(void *, int), void *source) {
    auto shown = [](const asf_tag_t *t) { return t != nullptr && t->stream == 0 && t->type != ASF_TAG_BYTES; };
    jsize count = 0;
    for (int i = 0; i < n; ++i) count += shown(at(source, i)) ? 1 : 0;
    jclass string_class = env->FindClass("java/lang/String");
    if (string_class == nullptr) return nullptr;
    jobjectArray pairs = env->NewObjectArray(2 * count, string_class, nullptr);
    env->DeleteLocalRef(string_class);
    if (pairs == nullptr) return nullptr;
    jsize k = 0;
    // k grows by two per shown record, so k below 2 * count leaves room for a whole pair.
    for (int i = 0; i < n && k < 2 * count; ++i) {
        const asf_tag_t *t = at(source, i);
        if (!shown(t)) continue;
        jstring name = java_string_utf8(env, t->name);
        if (name == nullptr) return nullptr;
        env->SetObjectArrayElement(pairs, k++, name);
        // Released on each round, or the local references would pile up with the number of tags.
        env->DeleteLocalRef(name);
        jstring value = tag_value(env, t);
        if (value == nullptr) return nullptr;
        env->SetObjectArrayElement(pairs, k++, value);
        env->DeleteLocalRef(value);
    }
    return pairs;
}

jbyteArray byte_array(JNIEnv *env, const uint8_t *data, size_t size) {
    jbyteArray a = env->NewByteArray(static_cast<jsize>(size));
    if (a != nullptr && size > 0) env->SetByteArrayRegion(a, 0, static_cast<jsize>(size), reinterpret_cast<const jbyte *>(data));
    return a;
}

}  // namespace asfkit
