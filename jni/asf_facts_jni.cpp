// AsfFile's lists of the header: pictures, chapters (markers), the codec
// list and every tag with its stream and language.
// Each call answers one entry, in primitives, strings and arrays; the Java
// side builds its objects once.
#include <jni.h>

#include <asfkit/asfkit.h>

#include "jni/java_strings.h"
#include "jni/java_values.h"
#include "jni/native_file.h"

namespace {

using asfkit::from_handle;

asf_context_t *ctx_of(jlong handle) { return from_handle(handle)->ctx; }

// The context when its tags (and pictures) were read whole, else null.
asf_context_t *tags_of(jlong handle) {
    asfkit::NativeFile *f = from_handle(handle);
    return asfkit::tags_read(f) ? f->ctx : nullptr;
}

// A String[] of the texts; null with an error pending.
jobjectArray strings(JNIEnv *env, const char *const *texts, int n) {
    jclass string_class = env->FindClass("java/lang/String");
    if (string_class == nullptr) return nullptr;
    jobjectArray a = env->NewObjectArray(n, string_class, nullptr);
    env->DeleteLocalRef(string_class);
    for (int i = 0; a != nullptr && i < n; ++i) {
        jstring s = asfkit::java_string_utf8(env, texts[i] != nullptr ? texts[i] : "");
        if (s == nullptr) return nullptr;
        env->SetObjectArrayElement(a, i, s);
        env->DeleteLocalRef(s);
    }
    return a;
}

}  // namespace

extern "C" {

// Pictures: their count (-1 when they could not be read), one's {type,
// size} and {MIME type, description}, one's bytes.
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfFile_pictureCount(JNIEnv *, jclass, jlong handle) {
    asf_context_t *ctx = tags_of(handle);
    return ctx != nullptr ? asf_picture_count(ctx) : -1;
}

JNIEXPORT jobjectArray JNICALL Java_com_quarvilon_talbenix_AsfFile_picture(JNIEnv *env, jclass, jlong handle, jint i,
                                                                          jlongArray facts) {
    asf_context_t *ctx = tags_of(handle);
    const asf_picture_t *p = ctx != nullptr ? asf_picture_at(ctx, i) : nullptr;
    if (p == nullptr) return nullptr;
    const jlong v[] = {p->picture_type, static_cast<jlong>(p->size)};
    env->SetLongArrayRegion(facts, 0, 2, v);
    const char *texts[] = {p->mime, p->description};
    return strings(env, texts, 2);
}

JNIEXPORT jbyteArray JNICALL Java_com_quarvilon_talbenix_AsfFile_pictureData(JNIEnv *env, jclass, jlong handle,
                                                                            jint i) {
    asf_context_t *ctx = tags_of(handle);
    const asf_picture_t *p = ctx != nullptr ? asf_picture_at(ctx, i) : nullptr;
    return p != nullptr ? asfkit::byte_array(env, p->data, p->size) : nullptr;
}

// Markers: their count (-1 when they could not be read), one's name with
// {pts ms, presentation time (100 ns), offset, send time, flags}.
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfFile_chapterCount(JNIEnv *, jclass, jlong handle) {
    return asf_marker_count(ctx_of(handle));
}

JNIEXPORT jstring JNICALL Java_com_quarvilon_talbenix_AsfFile_chapter(JNIEnv *env, jclass, jlong handle, jint i,
                                                                     jlongArray facts) {
    const asf_marker_t *m = asf_marker_at(ctx_of(handle), i);
    if (m == nullptr) return nullptr;
    const jlong v[] = {m->pts_ms, m->time, m->offset, m->send_time, m->flags};
    env->SetLongArrayRegion(facts, 0, 5, v);
    return asfkit::java_string_utf8(env, m->name);
}

// The Codec List: its count (-1 when it could not be read), one entry's
// {name, description} with its stream type, one entry's information bytes.
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfFile_codecCount(JNIEnv *, jclass, jlong handle) {
    return asf_codec_count(ctx_of(handle));
}

JNIEXPORT jobjectArray JNICALL Java_com_quarvilon_talbenix_AsfFile_codecEntry(JNIEnv *env, jclass, jlong handle,
                                                                             jint i, jlongArray facts) {
    const asf_codec_entry_t *c = asf_codec_at(ctx_of(handle), i);
    if (c == nullptr) return nullptr;
    const jlong v[] = {c->stream_type, c->type};
    env->SetLongArrayRegion(facts, 0, 2, v);
    const char *texts[] = {c->name, c->description};
    return strings(env, texts, 2);
}

JNIEXPORT jbyteArray JNICALL Java_com_quarvilon_talbenix_AsfFile_codecInfo(JNIEnv *env, jclass, jlong handle,
                                                                          jint i) {
    const asf_codec_entry_t *c = asf_codec_at(ctx_of(handle), i);
    if (c == nullptr) return nullptr;
    return asfkit::byte_array(env, c->info, c->info != nullptr && c->info_size > 0 ? c->info_size : 0);
}

// Every tag: their count (-1 when they could not be read), one's {name,
// value as text, language ("" none)} with {type, stream, object, size},
// one's bytes as stored.
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfFile_tagCount(JNIEnv *, jclass, jlong handle) {
    asf_context_t *ctx = tags_of(handle);
    return ctx != nullptr ? asf_tag_count(ctx) : -1;
}

JNIEXPORT jobjectArray JNICALL Java_com_quarvilon_talbenix_AsfFile_tag(JNIEnv *env, jclass, jlong handle, jint i,
                                                                      jlongArray facts) {
    asf_context_t *ctx = tags_of(handle);
    const asf_tag_t *t = ctx != nullptr ? asf_tag_at(ctx, i) : nullptr;
    if (t == nullptr) return nullptr;
    const jlong v[] = {t->type, t->stream, t->object, t->size};
    env->SetLongArrayRegion(facts, 0, 4, v);
    const char *texts[] = {t->name, "", t->language};
    jobjectArray a = strings(env, texts, 3);
    if (a == nullptr || t->type == ASF_TAG_BYTES) return a;
    jstring value = asfkit::tag_value(env, t);
    if (value == nullptr) return nullptr;
    env->SetObjectArrayElement(a, 1, value);
    env->DeleteLocalRef(value);
    return a;
}

JNIEXPORT jbyteArray JNICALL Java_com_quarvilon_talbenix_AsfFile_tagBytes(JNIEnv *env, jclass, jlong handle, jint i) {
    asf_context_t *ctx = tags_of(handle);
    const asf_tag_t *t = ctx != nullptr ? asf_tag_at(ctx, i) : nullptr;
    if (t == nullptr) return nullptr;
    return asfkit::byte_array(env, t->data, t->data != nullptr ? t->size : 0);
}

}  // extern "C"
