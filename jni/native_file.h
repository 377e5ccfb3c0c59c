// What an AsfFile's handle points to: the byte stream, the context over it
// (reading through a stream that close() can cancel), and the sample
// reader's state between calls.
#ifndef ASFKIT_JNI_NATIVE_FILE_H
#define ASFKIT_JNI_NATIVE_FILE_H

#include <jni.h>

#include <asfkit/asfkit.h>

#include <cstdint>

#include "jni/cancellable_io.h"

namespace asfkit {

struct NativeFile {
    xmedia_io_t *io;                     // the backend stream
    void (*close_io)(xmedia_io_t *io);   // and how it is released
    CancellableIo reader;                // the context's stream: io, until cancelled
    asf_context_t *ctx;
    // A media object read but not handed out: readSample's buffer was too
    // small for it. The next readSample or next() gives it first.
    xmedia_packet_t *pending;
    bool at_end;                         // the reader reported the end of the data
    bool tags_failed;                    // the tags' read fell short (see tags_read)
};

// A new file over io (taken: released with close_io on every way out);
// null when memory is exhausted.
NativeFile *native_file_new(xmedia_io_t *io, void (*close_io)(xmedia_io_t *));
void native_file_release(NativeFile *f);

inline NativeFile *from_handle(jlong handle) { return reinterpret_cast<NativeFile *>(static_cast<intptr_t>(handle)); }
inline jlong to_handle(NativeFile *f) { return static_cast<jlong>(reinterpret_cast<intptr_t>(f)); }

// Whether the context's tags (the library reads them on the first ask) were
// read whole: false when their read failed or fell short of a byte the
// header holds (the library would keep what it got as the file's tags);
// from then on false.
bool tags_read(NativeFile *f);

// The next media object, a pending one first; null at the end of the data,
// when the stream failed, or once the file was cancelled. Damaged packets
// are passed over as the reader does.
xmedia_packet_t *next_object(NativeFile *f);

}  // namespace asfkit

#endif
