// The native side of com.quarvilon.talbenix.AsfFile: one open file (its
// byte stream and parsed context, jni/native_file.h) behind a handle the
// Java object holds as a long. The Java class serialises the calls on one
// object and never passes a released handle, so nothing here is shared
// between threads but the cancel flag (jni/cancellable_io.h). Opening, the
// header facts and the stream formats are here (what a media scanner asks
// for comes with the open, in one call; the tags when first asked for);
// samples and seeking in asf_sample_jni.cpp, the lists in asf_facts_jni.cpp.
//
// Every method returns primitives, primitive arrays and strings only (or
// fills an array the caller gives): the Java side builds its own objects,
// so no class or method id is cached (no global reference exists), and each
// call makes a fixed handful of local references (those made in a loop are
// deleted as it goes), so no loop of the caller can fill the local
// reference table.
#include <fcntl.h>
#include <jni.h>
#include <sys/stat.h>

#include <asfkit/asfkit.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "asf/data/data_times.h"
#include "asf/edit/commit.h"
#include "asf/guids.h"
#include "asf/header/header_facts.h"
#include "jni/asf_exception.h"
#include "jni/java_source_io.h"
#include "jni/java_strings.h"
#include "jni/java_values.h"
#include "jni/native_file.h"
#include "xmedia/alloc.h"

namespace {

using asfkit::from_handle;
using asfkit::NativeFile;
using asfkit::to_handle;
using asfkit::byte_array;
using asfkit::mem_alloc;
using asfkit::MemPtr;

using asfkit::AsfErrorKind;
using asfkit::throw_asf_format;

void release(NativeFile *f) { asfkit::native_file_release(f); }

void throw_no_memory(JNIEnv *env) { asfkit::throw_java(env, "java/lang/OutOfMemoryError", "out of native memory"); }

// A stream open that gave null (errno): out of memory, or the file is being
// rewritten in place by an asfkit edit right now (EBUSY: its readers' lock
// is held), or the system's reason. `shown` names the file as messages do.
void throw_open_failed(JNIEnv *env, const char *shown) {
    const int e = errno;
    if (e == ENOMEM || e == 0) {
        throw_no_memory(env);
    } else if (e == EBUSY) {
        throw_asf_format(env, AsfErrorKind::kBeingEdited, "%s is being rewritten in place by an edit: nothing read", shown);
    } else {
        throw_asf_format(env, AsfErrorKind::kCannotOpen, "cannot open %s: %s", shown, std::strerror(e));
    }
}

// A descriptor the file can be read from, with its status in *st; else
// throws (CANNOT_OPEN) with the reason: not open, open for writing only, a
// directory, a device that is not a disk.
bool readable_descriptor(JNIEnv *env, int fd, const char *name, struct stat *st) {
    if (fd < 0 || ::fstat(fd, st) != 0) {
        throw_asf_format(env, AsfErrorKind::kCannotOpen, "cannot read %s: %s", name, std::strerror(fd < 0 ? EBADF : errno));
        return false;
    }
    const int mode = ::fcntl(fd, F_GETFL);
    if (mode >= 0 && (mode & O_ACCMODE) == O_WRONLY) {
        throw_asf_format(env, AsfErrorKind::kCannotOpen, "cannot read %s: it is open for writing only", name);
        return false;
    }
    if (S_ISDIR(st->st_mode)) {
        throw_asf_format(env, AsfErrorKind::kCannotOpen, "cannot read %s: %s", name, std::strerror(EISDIR));
        return false;
    }
    if (!S_ISREG(st->st_mode) && !S_ISBLK(st->st_mode) && !S_ISFIFO(st->st_mode) && !S_ISSOCK(st->st_mode)) {
        throw_asf_format(env, AsfErrorKind::kCannotOpen, "cannot read %s: %s", name,
                         "not a regular file, a pipe or a socket");
        return false;
    }
    return true;
}

// How the messages call the file: a path in quotes, "descriptor 5", "the
// source"; a path is quoted only when a message needs it.
class Shown {
public:
    Shown(const char *name, bool quote) : name_(name), quote_(quote) {}
    const char *get() const {
        if (!quote_) return name_;
        if (!made_) std::snprintf(quoted_, sizeof quoted_, "'%s'", name_);
        made_ = true;
        return quoted_;
    }

private:
    const char *name_;
    bool quote_;
    mutable bool made_ = false;
    mutable char quoted_[4200];
};

// Makes the context over an open stream (taken: released with close_io on
// every way out) and parses the header, or throws and releases everything.
// The objects behind the data (the Simple Index) are read at the first seek
// (seekKey): a scanner that opens many files reads their headers only.
// `name` is how the messages call the file; `pending_name`, when not null,
// how the line of an interrupted edit calls it (a file opened by path or a
// regular file's descriptor: such a file starts with the edit's mark
// instead of a Header Object, so looking costs nothing beyond the header's
// own first read).
jlong open_over(JNIEnv *env, xmedia_io_t *io, void (*close_io)(xmedia_io_t *), const Shown &name,
                const char *pending_name = nullptr) {
    NativeFile *f = asfkit::native_file_new(io, close_io);
    if (f == nullptr) {
        throw_no_memory(env);
        return 0;
    }
    // The header is read from the file's stream itself: nothing can cancel
    // an open (the Java object gets its handle when it returns), and each of
    // the walk's small reads would pass through the cancellable stream.
    // From the open's end on the context reads through that stream.
    f->ctx = asf_create(io, asf_utf16le_to_utf8);
    if (f->ctx == nullptr) {
        release(f);
        throw_no_memory(env);
        return 0;
    }
    // The library's diagnostic lines would land on the app's standard output.
    asf_set_diagnostics(f->ctx, nullptr, nullptr);
    // The first sector: a descriptor that cannot be read (open for writing
    // only) fails here, and says why rather than call it no ASF file. The
    // buffered stream keeps it for the header walk.
    uint8_t first[asfkit::kSector];
    errno = 0;
    const int got = xmedia_io_read(io, first, static_cast<int>(sizeof first));
    if (got < 0) {
        const int e = errno != 0 ? errno : EIO;
        release(f);
        // A directory opens and then reads nothing: say what it is.
        throw_asf_format(env, AsfErrorKind::kCannotOpen, e == EISDIR ? "cannot open %s: %s" : "cannot read %s: %s",
                         name.get(), std::strerror(e));
        return 0;
    }
    // What asf_check asks, of the bytes in hand.
    asf_guid_t head = {};
    if (got >= 16) std::memcpy(head.bytes, first, sizeof head.bytes);
    if (got < 16 || !asfkit::guid_is(head, ASF_Header_Object)) {
        release(f);
        // A file in the middle of an edit (interrupted, or another
        // program's in-place write) is refused as every asfkit reader
        // refuses it, never read torn and never written by a reader:
        // AsfTagEditor completes it.
        if (pending_name != nullptr && asfkit::is_edit_mark(first, got, nullptr)) {
            char line[700];
            std::snprintf(line, sizeof line, asfkit::edit_pending_line(), pending_name);
            asfkit::throw_asf(env, AsfErrorKind::kBeingEdited, line);
            return 0;
        }
        throw_asf_format(env, AsfErrorKind::kNotAsf, "%s is not an ASF file (it does not start with a Header Object)",
                         name.get());
        return 0;
    }
    xmedia_io_seek(io, 0, SEEK_SET);
    int64_t data_size = 0;
    if (asf_parseheader_only(f->ctx, &data_size) != 0) {
        release(f);
        throw_asf_format(env, AsfErrorKind::kHeaderDamaged, "%s: the ASF header does not parse (damaged or truncated)",
                         name.get());
        return 0;
    }
    xmedia_io_seek(io, asf_dataobject_offset(f->ctx), SEEK_SET);
    f->reader.io.length = io->length;  // as the header walk left it measured
    f->ctx->io = &f->reader.io;
    return to_handle(f);
}

// What the open gives: kHeadValues, then kStreamValues per stream; what
// texts() gives per stream.
constexpr int kHeadValues = 8;
constexpr int kStreamValues = 17;
constexpr int kStreamTexts = 2;

// The stream's values into v (kStreamValues).
void stream_values(asf_context_t *ctx, asf_stream_t *st, const asf_stream_format_t &s, jlong *v) {
    const int number = asf_stream_id(st);
    const jlong values[kStreamValues] = {number,
                                         asf_stream_type(st),
                                         asf_stream_codec(st),
                                         static_cast<jlong>(st->info.codec.codec_tag),
                                         asf_stream_audio_channels(st),
                                         asf_stream_audio_samplerate(st),
                                         asf_stream_audio_bits(st),
                                         asf_stream_video_width(st),
                                         asf_stream_video_height(st),
                                         asf_stream_average_bitrate(ctx, number),
                                         s.sub_format_tag,
                                         s.valid_bits,
                                         s.channel_mask,
                                         s.block_align,
                                         s.average_bytes_per_second,
                                         s.frame_duration,
                                         s.max_object_size};
    std::memcpy(v, values, sizeof values);
}

// a[at] = what make() made; false with an error pending when it made
// nothing (memory ran out).
template <typename Make>
bool put(JNIEnv *env, jobjectArray a, jsize at, Make make) {
    jobject o = make();
    if (o == nullptr) return false;
    env->SetObjectArrayElement(a, at, o);
    env->DeleteLocalRef(o);
    return true;
}

// What the Java constructor keeps, made by the open in the same call (a
// media scanner asks for no more): {the handle, read in order (1: a source
// of unknown length or a pipe, which cannot tell its length and is not
// sought in), preroll ms, index offset, packet size, stream count, the play
// duration the header states (stated_play_duration: -1 when it is to be
// measured), whether a stream has a language or extradata (texts() gives
// them)}, then kStreamValues per stream in file order (the library lists
// the stream declared last first): {number, type, codec id, tag, channels,
// sample rate, bits, width, height, average bit rate} and of
// asf_stream_format {sub-format tag, valid bits, channel mask, block align,
// average bytes per second, frame duration, maximum object size}. Null with
// an error pending when memory ran out.
jlongArray describe(JNIEnv *env, NativeFile *f) {
    asf_context_t *ctx = f->ctx;
    const int count = asf_stream_count(ctx) > 0 ? asf_stream_count(ctx) : 0;
    const jsize n = kHeadValues + count * kStreamValues;
    jlongArray values = env->NewLongArray(n);
    // The values, made here and handed over in one transfer.
    constexpr int kFew = 8;
    jlong few[kHeadValues + kFew * kStreamValues];
    MemPtr<jlong> many;
    if (count > kFew) many.reset(static_cast<jlong *>(mem_alloc(static_cast<size_t>(n) * sizeof(jlong))));
    jlong *v = count > kFew ? many.get() : few;
    if (values == nullptr || v == nullptr) {
        if (!env->ExceptionCheck()) throw_no_memory(env);
        return nullptr;
    }
    // A stream's language is read with the tags: a read of them that fell
    // short counts as the tags' (tags_read).
    const unsigned short_reads = f->reader.short_reads;
    bool texts = false;
    for (int i = count - 1, k = 0; i >= 0; --i, ++k) {
        asf_stream_t *st = asf_stream(ctx, i);
        asf_stream_format_t s;
        asf_stream_format(ctx, asf_stream_id(st), &s);
        stream_values(ctx, st, s, v + kHeadValues + k * kStreamValues);
        texts = texts || s.language[0] != 0 || s.extradata_size > 0;
    }
    if (f->reader.short_reads != short_reads) f->tags_failed = true;
    const jlong head[kHeadValues] = {to_handle(f),
                                     xmedia_io_length(f->io) < 0 ? 1 : 0,
                                     asf_preroll(ctx),
                                     asf_indexobject_offset(ctx),
                                     asf_max_packet_size(ctx),
                                     count,
                                     asfkit::stated_play_duration(ctx),
                                     texts ? 1 : 0};
    std::memcpy(v, head, sizeof head);
    env->SetLongArrayRegion(values, 0, n, v);
    return values;
}

// The facts of the file open_over opened (handle, 0 when it threw), or
// null with an error pending, the file released.
jlongArray opened(JNIEnv *env, jlong handle) {
    if (handle == 0) return nullptr;
    jlongArray facts = describe(env, from_handle(handle));
    if (facts == nullptr) release(from_handle(handle));
    return facts;
}

}  // namespace

extern "C" {

JNIEXPORT jlongArray JNICALL Java_com_quarvilon_talbenix_AsfFile_openPath(JNIEnv *env, jclass, jstring path) {
    asfkit::Utf8FromJava name(env, path);
    if (name.get() == nullptr) {
        if (!env->ExceptionCheck()) throw_no_memory(env);
        return nullptr;
    }
    errno = 0;
    xmedia_io_t *io = asf_file_io_open(name.get(), 0);
    if (io == nullptr) {
        throw_open_failed(env, Shown(name.get(), true).get());
        return nullptr;
    }
    return opened(env, open_over(env, io, asf_file_io_close, Shown(name.get(), true), name.get()));
}

JNIEXPORT jlongArray JNICALL Java_com_quarvilon_talbenix_AsfFile_openDescriptor(JNIEnv *env, jclass, jint fd) {
    char name[32];
    std::snprintf(name, sizeof name, "descriptor %d", static_cast<int>(fd));
    struct stat st;
    if (!readable_descriptor(env, fd, name, &st)) return nullptr;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        // No offset to read at: read once, in order, the header kept.
        void (*close_io)(xmedia_io_t *) = nullptr;
        xmedia_io_t *io = asfkit::in_order_fd_open(fd, &close_io);
        if (io == nullptr) {
            throw_no_memory(env);
            return nullptr;
        }
        asfkit::keep_in_order_header(io);
        return opened(env, open_over(env, io, close_io, Shown(name, false)));
    }
    errno = 0;
    xmedia_io_t *io = asf_fd_io_open(fd, 0);
    if (io == nullptr) {
        throw_open_failed(env, name);
        return nullptr;
    }
    // The length the status just told (as the file stream's open does): the
    // open pays one status call.
    if (S_ISREG(st.st_mode) && st.st_size > 0) io->length = static_cast<int64_t>(st.st_size);
    return opened(env, open_over(env, io, asf_fd_io_close, Shown(name, false), S_ISREG(st.st_mode) ? name : nullptr));
}

JNIEXPORT jlongArray JNICALL Java_com_quarvilon_talbenix_AsfFile_openRange(JNIEnv *env, jclass, jint fd, jlong offset,
                                                                     jlong length) {
    char name[96];
    std::snprintf(name, sizeof name, "descriptor %d at %lld", static_cast<int>(fd), static_cast<long long>(offset));
    struct stat st;
    if (!readable_descriptor(env, fd, name, &st)) return nullptr;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        throw_asf_format(env, AsfErrorKind::kCannotOpen,
                         "cannot read %s: a pipe or socket has no offsets (give it as the descriptor alone)", name);
        return nullptr;
    }
    errno = 0;
    xmedia_io_t *io = asf_fd_io_open_range(fd, offset, length, 0);
    if (io == nullptr) {
        if (errno == ENOMEM || errno == EBUSY) {
            throw_open_failed(env, name);
        } else {
            throw_asf_format(env, AsfErrorKind::kCannotOpen, "cannot read %s (%lld bytes): %s", name,
                             static_cast<long long>(length), std::strerror(errno));
        }
        return nullptr;
    }
    return opened(env, open_over(env, io, asf_fd_io_close, Shown(name, false)));
}

// reader: AsfFile's SourceReader; size -1 for a source read in order.
JNIEXPORT jlongArray JNICALL Java_com_quarvilon_talbenix_AsfFile_openSource(JNIEnv *env, jclass, jobject reader,
                                                                      jbyteArray buffer, jlong size) {
    void (*close_io)(xmedia_io_t *) = nullptr;
    xmedia_io_t *io = asfkit::java_source_open(env, reader, buffer, size, &close_io);
    if (io == nullptr) return nullptr;  // thrown
    if (size < 0) asfkit::keep_in_order_header(io);
    return opened(env, open_over(env, io, close_io, Shown("the source", false)));
}

JNIEXPORT void JNICALL Java_com_quarvilon_talbenix_AsfFile_release(JNIEnv *, jclass, jlong handle) {
    release(from_handle(handle));
}

// Each stream's language as the Language List stores it (null for none)
// and its extradata (null for none), kStreamTexts to a stream in file
// order, into out (the caller's, of that size). False when memory ran out
// (an error pending) or out is too short.
JNIEXPORT jboolean JNICALL Java_com_quarvilon_talbenix_AsfFile_texts(JNIEnv *env, jclass, jlong handle,
                                                                     jobjectArray out) {
    asf_context_t *ctx = from_handle(handle)->ctx;
    const int count = asf_stream_count(ctx) > 0 ? asf_stream_count(ctx) : 0;
    if (env->GetArrayLength(out) < count * kStreamTexts) return JNI_FALSE;
    for (int i = count - 1, at = 0; i >= 0; --i, at += kStreamTexts) {
        asf_stream_format_t s;
        asf_stream_format(ctx, asf_stream_id(asf_stream(ctx, i)), &s);
        if (s.language[0] != 0 && !put(env, out, at, [&] { return asfkit::java_string_utf8(env, s.language); }))
            return JNI_FALSE;
        if (s.extradata_size > 0 &&
            !put(env, out, at + 1, [&] { return byte_array(env, s.extradata, static_cast<size_t>(s.extradata_size)); }))
            return JNI_FALSE;
    }
    return JNI_TRUE;
}

// The library's readable name of a codec (asf_stream_codec_name's, of a
// stream's type, tag and sub-format tag): needs no open file, so that a
// stream asks for it when first asked, also after close().
JNIEXPORT jstring JNICALL Java_com_quarvilon_talbenix_AsfStream_codecName(JNIEnv *env, jclass, jint type, jlong tag,
                                                                         jint sub_format_tag) {
    return asfkit::java_string_utf8(
        env, asfkit::codec_name_of(type, static_cast<uint32_t>(tag), static_cast<uint32_t>(sub_format_tag)));
}

// The whole-file attributes (stream 0) whose value Java shows as text (all
// but byte arrays), in file order, as {name, value, name, value, ...}; null
// when the tags could not be read.
JNIEXPORT jobjectArray JNICALL Java_com_quarvilon_talbenix_AsfFile_tags(JNIEnv *env, jclass, jlong handle) {
    NativeFile *f = from_handle(handle);
    asf_context_t *ctx = f->ctx;
    if (!asfkit::tags_read(f)) return nullptr;
    const int n = asf_tag_count(ctx);
    // Byte arrays are not shown: their records are taken without the bytes.
    auto at = [](void *c, int i) { return asf_tag_peek(static_cast<asf_context_t *>(c), i); };
    return asfkit::whole_file_tag_pairs(env, n, at, ctx);
}

// The value readers show for a well-known meaning (asf_tag_find_meaning)
// as AsfFile shows values; a count from 0 (WM/Track) shown plus one, as
// asf_tag_meaning_shown_number says; null when the file has none.
JNIEXPORT jstring JNICALL Java_com_quarvilon_talbenix_AsfFile_wellKnown(JNIEnv *env, jclass, jlong handle,
                                                                       jint meaning) {
    NativeFile *f = from_handle(handle);
    asf_context_t *ctx = f->ctx;
    if (!asfkit::tags_read(f)) return nullptr;
    int i = asf_tag_find_meaning(ctx, meaning);
    if (asf_tag_meaning(meaning) == nullptr || meaning == ASF_MEANING_COVER || i < 0) return nullptr;
    uint64_t shown = 0;
    if (asf_tag_meaning_shown_number(ctx, meaning, i, &shown)) {
        char text[24];
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(shown));
        return asfkit::java_string_utf8(env, text);
    }
    return asfkit::tag_value(env, asf_tag_peek(ctx, i));
}

// The cover (asf_picture_cover: the front cover, else the first picture);
// null when the file has none. The choice reads no image; only the chosen
// one is read, and one that no Java array can hold (over 2^31 - 1 bytes)
// throws OutOfMemoryError, as Java does for such an array, before anything
// is read.
JNIEXPORT jbyteArray JNICALL Java_com_quarvilon_talbenix_AsfFile_cover(JNIEnv *env, jclass, jlong handle) {
    NativeFile *f = from_handle(handle);
    asf_context_t *ctx = f->ctx;
    if (!asfkit::tags_read(f)) return nullptr;
    int chosen = asf_picture_cover(ctx);
    if (chosen < 0) return nullptr;
    uint32_t size = asf_picture_peek(ctx, chosen)->size;
    if (size > static_cast<uint32_t>(INT32_MAX)) {
        char message[96];
        std::snprintf(message, sizeof message, "the cover is %u bytes, more than a Java array holds",
                      static_cast<unsigned>(size));
        asfkit::throw_java(env, "java/lang/OutOfMemoryError", message);
        return nullptr;
    }
    const asf_picture_t *p = asf_picture_at(ctx, chosen);
    if (p == nullptr) {
        asfkit::throw_java(env, "java/lang/OutOfMemoryError", "the cover could not be read (out of memory or a read failure)");
        return nullptr;
    }
    return byte_array(env, p->data, p->size);
}

}  // extern "C"
