// The Java entry: the offset of the first byte behind the Data Object, where
// the index objects of an ASF file begin, or -1 (the file cannot be opened),
// -2 (no context) or -3 (the header does not parse, or the Data Object's size
// puts that offset outside the file). Only the header and the Data Object's
// fixed header are read, through the buffered file stream (the same bytes as
// the POSIX stream, in a few system calls instead of one per value).
#include <jni.h>

#include <asfkit/asf.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "jni/modified_utf8.h"
#include "xmedia/alloc.h"

namespace {

constexpr jlong kOpenFailed = -1;
constexpr jlong kCreateFailed = -2;
constexpr jlong kParseFailed = -3;

// The path's characters, given back to the JVM on every way out.
class JavaChars {
public:
    JavaChars(JNIEnv *env, jstring s) : env_(env), s_(s), chars_(env->GetStringUTFChars(s, nullptr)) {}
    ~JavaChars() {
        if (chars_ != nullptr) env_->ReleaseStringUTFChars(s_, chars_);
    }
    JavaChars(const JavaChars &) = delete;
    JavaChars &operator=(const JavaChars &) = delete;
    const char *get() const { return chars_; }

private:
    JNIEnv *env_;
    jstring s_;
    const char *chars_;
};

struct CloseStream {
    void operator()(xmedia_io_t *io) const { asf_file_io_close(io); }
};
struct DestroyContext {
    void operator()(asf_context_t *ctx) const { asf_destroy(ctx); }
};

// The file name as the file system spells it; null when memory is exhausted.
asfkit::MemPtr<char> file_name(const char *modified) {
    asfkit::MemPtr<char> name(static_cast<char *>(asfkit::mem_alloc(std::strlen(modified) + 1)));
    if (name) asfkit::modified_utf8_to_utf8(modified, name.get());
    return name;
}

}  // namespace

extern "C" JNIEXPORT jlong JNICALL Java_com_quarvilon_talbenix_AsfIndexJni_asfIndexFromJNI(JNIEnv *env, jclass,
                                                                                          jstring path) {
    if (path == nullptr) return kOpenFailed;
    JavaChars chars(env, path);
    if (chars.get() == nullptr) return kOpenFailed;
    asfkit::MemPtr<char> name = file_name(chars.get());
    if (!name) return kOpenFailed;
    // Declared after the strings, so released before them: context, stream,
    // then the characters.
    std::unique_ptr<xmedia_io_t, CloseStream> io(asf_file_io_open(name.get(), 0));
    if (!io) return kOpenFailed;
    std::unique_ptr<asf_context_t, DestroyContext> ctx(asf_create(io.get(), nullptr));
    if (!ctx) return kCreateFailed;
    int64_t data_size = 0;
    if (asf_parseheader_only(ctx.get(), &data_size) != 0) return kParseFailed;
    // The offset is data offset + Data Object size - 50 (its header) in wrapping
    // arithmetic: a size from a damaged file could give a negative answer
    // that reads as one of the codes above, or a place beyond the file.
    // Only an offset from the data offset to the end of the file is one.
    const int64_t offset = asf_indexobject_offset(ctx.get());
    const int64_t length = xmedia_io_length(io.get());
    if (offset < asf_dataobject_offset(ctx.get()) || length < 0 || offset > length) return kParseFailed;
    return static_cast<jlong>(offset);
}
