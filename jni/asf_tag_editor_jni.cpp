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

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "asf/edit/journal.h"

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

// The well-known meaning an edit of the name changes (asf_tag_meaning_of),
// -1 for other names. WM/Picture itself stays a plain name, as in the tool:
// remove("WM/Picture") removes every picture.
int meaning_of(const char *name) { return std::strcmp(name, "WM/Picture") == 0 ? -1 : asf_tag_meaning_of(name); }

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

// A recovery with its report: the library's result in the low byte, the
// outcome (ASF_TAG_RECOVERY_...) above it, the line in message[0]. Through
// the path, or the descriptor and its journal path when path is null.
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_recoverReport(JNIEnv *env, jclass, jstring path,
                                                                             jint fd, jstring journal,
                                                                             jobjectArray message) {
    asf_tag_recovery_t found;
    int r;
    if (path != nullptr) {
        asfkit::Utf8FromJava p(env, path);
        if (!utf8_of(env, p, path, "path")) return ASF_TAGS_INVALID;
        r = asf_tag_recover_report(p.get(), &found);
    } else {
        asfkit::Utf8FromJava j(env, journal);
        if (!utf8_of(env, j, journal, "journalPath")) return ASF_TAGS_INVALID;
        r = asf_tag_recover_fd_report(fd, j.get(), &found);
    }
    jstring line = asfkit::java_string_utf8(env, found.message);
    if (line == nullptr) return ASF_TAGS_NO_MEMORY;
    env->SetObjectArrayElement(message, 0, line);
    return static_cast<jint>(r | (found.outcome << 8));
}

// The journal the library names for fd's file in dir (from its device and
// inode), or null when fd cannot be read.
JNIEXPORT jstring JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_journalName(JNIEnv *env, jclass, jstring dir,
                                                                              jint fd) {
    asfkit::Utf8FromJava d(env, dir);
    if (!utf8_of(env, d, dir, "dir")) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0) return nullptr;
    asfkit::ByteBuf name;
    if (!asfkit::journal_beside(d.get(), st, name)) return nullptr;
    return asfkit::java_string_utf8(env, reinterpret_cast<const char *>(name.data()));
}

JNIEXPORT void JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_release(JNIEnv *, jclass, jlong handle) {
    asf_tag_editor_close(from_handle(handle));
}

// A whole-file value of any type: replacing every value of the name (set)
// or beside them (add). A set of a well-known name (meaning_of) replaces
// every copy of its meaning, as the tool's --set does (the cover is a
// picture: ASF_TAGS_INVALID, setCover sets it); a set of empty text removes
// the name (with its copies), as the tool's does. text is for TYPE_UNICODE, number for the numbers and bool,
// bytes for TYPE_BYTES and TYPE_GUID.
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_put(JNIEnv *env, jclass, jlong handle, jstring name,
                                                                   jint type, jstring text, jlong number,
                                                                   jbyteArray bytes, jboolean replace) {
    asfkit::Utf8FromJava n(env, name);
    if (!utf8_of(env, n, name, "name")) return ASF_TAGS_INVALID;
    asfkit::Utf8FromJava v(env, text);
    if (type == ASF_TAG_UNICODE && !utf8_of(env, v, text, "value")) return ASF_TAGS_INVALID;
    asf_tag_editor_t *ed = from_handle(handle);
    const int meaning = meaning_of(n.get());
    const bool well_known = replace && meaning >= 0;
    if (replace && type == ASF_TAG_UNICODE && v.get()[0] == '\0') {
        return well_known ? asf_tag_editor_remove_meaning(ed, meaning, nullptr)
                          : asf_tag_editor_remove(ed, n.get(), 0, nullptr);
    }
    if (well_known && meaning == ASF_MEANING_COVER) return ASF_TAGS_INVALID;  // a picture: setCover
    asf_tag_t t;
    std::memset(&t, 0, sizeof t);
    t.name = n.get();
    t.type = type;
    t.text = type == ASF_TAG_UNICODE ? v.get() : nullptr;
    t.number = static_cast<uint64_t>(number);
    jbyte *data = nullptr;
    if (bytes != nullptr) {
        t.size = static_cast<uint32_t>(env->GetArrayLength(bytes));
        data = env->GetByteArrayElements(bytes, nullptr);
        if (data == nullptr) return ASF_TAGS_NO_MEMORY;  // OutOfMemoryError pending
        t.data = t.size != 0 ? reinterpret_cast<const uint8_t *>(data) : nullptr;
    }
    int r;
    if (well_known) {
        r = asf_tag_editor_set_meaning(ed, meaning, &t);
    } else {
        r = replace ? asf_tag_editor_replace_all(ed, &t) : asf_tag_editor_add(ed, &t);
    }
    if (data != nullptr) env->ReleaseByteArrayElements(bytes, data, JNI_ABORT);  // copied by the editor
    return r;
}

// The whole file's values of the name removed (for a well-known name every
// copy of its meaning; for "cover" the front covers): how many went, or
// -1 - the library's failure.
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_remove(JNIEnv *env, jclass, jlong handle,
                                                                      jstring name) {
    asfkit::Utf8FromJava n(env, name);
    if (!utf8_of(env, n, name, "name")) return -1 - ASF_TAGS_INVALID;
    asf_tag_editor_t *ed = from_handle(handle);
    const int meaning = meaning_of(n.get());
    int removed = 0;
    const int r = meaning >= 0 ? asf_tag_editor_remove_meaning(ed, meaning, &removed)
                               : asf_tag_editor_remove(ed, n.get(), 0, &removed);
    return r == ASF_TAGS_OK ? removed : -1 - r;
}

// A WM/Picture added, or (replace) put in the place of every picture of its
// type (asf_tag_editor_set_cover).
JNIEXPORT jint JNICALL Java_com_quarvilon_talbenix_AsfTagEditor_addPicture(JNIEnv *env, jclass, jlong handle,
                                                                          jbyteArray image, jint type, jstring mime,
                                                                          jstring description, jboolean replace) {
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
    asf_tag_editor_t *ed = from_handle(handle);
    const int r = replace ? asf_tag_editor_set_cover(ed, &p) : asf_tag_editor_add_picture(ed, &p);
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
