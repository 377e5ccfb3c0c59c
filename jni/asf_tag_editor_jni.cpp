// The native side of com.quarvilon.talbenix.AsfTagEditor: an
// asf_tag_editor_t behind a handle the Java object holds as a long, over a
// path or over the app's read-write descriptor with a journal path (the
// commit writes in place through it; the next open applies a journal an
// interrupted commit left). The Java class serialises the calls on one
// object and never passes a released handle. Results go back as the
// library's codes (the Java side turns them into exceptions); messages as
// strings. No class or method id is cached.
#include <jni.h>

#include <asfkit/asfkit.h>

#include <cstdint>
#include <cstring>

#include "jni/java_strings.h"
#include "jni/java_values.h"

namespace {

asf_tag_editor_t *from_handle(jlong handle) { return reinterpret_cast<asf_tag_editor_t *>(static_cast<intptr_t>(handle)); }
jlong to_handle(asf_tag_editor_t *ed) { return static_cast<jlong>(reinterpret_cast<intptr_t>(ed)); }

// A Java string as UTF-8 for the call; false with an exception pending when
// it is null (NullPointerException named `what`) or memory ran out.
bool utf8_of(JNIEnv *env, const asfkit::Utf8FromJava &s, jstring js, const char *what) {
    if (s.get() != nullptr) return true;
    if (!env->ExceptionCheck()) {
        if (js == nullptr) {
            asfkit::throw_java(env, "java/lang/NullPointerException", what);
        } else {
            asfkit::throw_java(env, "java/lang/OutOfMemoryError", "out of native memory");
        }
    }
    return false;
}

// The editor or 0, the library's result in result[0].
jlong opened(JNIEnv *env, asf_tag_editor_t *ed, int r, jintArray result) {
    const jint code = r;
    env->SetIntArrayRegion(result, 0, 1, &code);
    return ed != nullptr ? to_handle(ed) : 0;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_openPath(JNIEnv *env, jclass, jstring path,
                                                                         jintArray result) {
    asfkit::Utf8FromJava p(env, path);
    if (!utf8_of(env, p, path, "path")) return 0;
    int r = ASF_TAGS_OK;
    asf_tag_editor_t *ed = asf_tag_editor_open(p.get(), &r);
    return opened(env, ed, r, result);
}

JNIEXPORT jlong JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_openDescriptor(JNIEnv *env, jclass, jint fd,
                                                                               jstring journal, jintArray result) {
    asfkit::Utf8FromJava j(env, journal);
    if (!utf8_of(env, j, journal, "journalPath")) return 0;
    int r = ASF_TAGS_OK;
    asf_tag_editor_t *ed = asf_tag_editor_open_fd(fd, j.get(), &r);
    return opened(env, ed, r, result);
}

JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_recoverPath(JNIEnv *env, jclass, jstring path) {
    asfkit::Utf8FromJava p(env, path);
    if (!utf8_of(env, p, path, "path")) return ASF_TAGS_INVALID;
    return asf_tag_recover(p.get());
}

JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_recoverDescriptor(JNIEnv *env, jclass, jint fd,
                                                                                 jstring journal) {
    asfkit::Utf8FromJava j(env, journal);
    if (!utf8_of(env, j, journal, "journalPath")) return ASF_TAGS_INVALID;
    return asf_tag_recover_fd(fd, j.get());
}

JNIEXPORT void JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_release(JNIEnv *, jclass, jlong handle) {
    asf_tag_editor_close(from_handle(handle));
}

// A whole-file text value: replacing every value of the name (set) or
// beside them (add).
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_putText(JNIEnv *env, jclass, jlong handle, jstring name,
                                                                       jstring value, jboolean replace) {
    asfkit::Utf8FromJava n(env, name);
    if (!utf8_of(env, n, name, "name")) return ASF_TAGS_INVALID;
    asfkit::Utf8FromJava v(env, value);
    if (!utf8_of(env, v, value, "value")) return ASF_TAGS_INVALID;
    asf_tag_t t;
    std::memset(&t, 0, sizeof t);
    t.name = n.get();
    t.type = ASF_TAG_UNICODE;
    t.text = v.get();
    asf_tag_editor_t *ed = from_handle(handle);
    return replace ? asf_tag_editor_replace_all(ed, &t) : asf_tag_editor_add(ed, &t);
}

// The whole file's values of the name removed: how many went, or -1 - the
// library's failure.
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_remove(JNIEnv *env, jclass, jlong handle,
                                                                      jstring name) {
    asfkit::Utf8FromJava n(env, name);
    if (!utf8_of(env, n, name, "name")) return -1 - ASF_TAGS_INVALID;
    int removed = 0;
    const int r = asf_tag_editor_remove(from_handle(handle), n.get(), 0, &removed);
    return r == ASF_TAGS_OK ? removed : -1 - r;
}

JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_addPicture(JNIEnv *env, jclass, jlong handle,
                                                                          jbyteArray image, jint type, jstring mime,
                                                                          jstring description) {
    asfkit::Utf8FromJava m(env, mime);
    if (!utf8_of(env, m, mime, "mime")) return ASF_TAGS_INVALID;
    asfkit::Utf8FromJava d(env, description);
    if (!utf8_of(env, d, description, "description")) return ASF_TAGS_INVALID;
    const jsize size = env->GetArrayLength(image);
    jbyte *bytes = env->GetByteArrayElements(image, nullptr);
    if (bytes == nullptr) return ASF_TAGS_NO_MEMORY;  // OutOfMemoryError pending
    asf_picture_t p;
    std::memset(&p, 0, sizeof p);
    p.picture_type = type;
    p.mime = m.get();
    p.description = d.get();
    p.data = reinterpret_cast<const uint8_t *>(bytes);
    p.size = static_cast<uint32_t>(size);
    const int r = asf_tag_editor_add_picture(from_handle(handle), &p);
    env->ReleaseByteArrayElements(image, bytes, JNI_ABORT);  // copied by the editor; nothing to write back
    return r;
}

JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_commit(JNIEnv *, jclass, jlong handle) {
    return asf_tag_editor_commit(from_handle(handle), nullptr, nullptr);
}

JNIEXPORT jstring JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_error(JNIEnv *env, jclass, jlong handle) {
    return asfkit::java_string_utf8(env, asf_tag_editor_error(from_handle(handle)));
}

// The whole file's values as the edits leave them, {name, value, ...}
// (byte arrays left out, as AsfFile.getTags does); null when memory ran out.
JNIEXPORT jobjectArray JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_tags(JNIEnv *env, jclass, jlong handle) {
    asf_tag_editor_t *ed = from_handle(handle);
    auto at = [](void *e, int i) { return asf_tag_editor_at(static_cast<asf_tag_editor_t *>(e), i); };
    return asfkit::whole_file_tag_pairs(env, asf_tag_editor_count(ed), at, ed);
}

}  // extern "C"
