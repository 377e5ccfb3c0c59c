// A byte stream over an AsfFile.Source (readAt/getSize, the shape of
// Android's MediaDataSource), read through the JNI. No global state: what a
// read needs (the JavaVM, the reader object, its transfer buffer) lives in
// the stream's bridge, and a read takes the calling thread's JNIEnv from the
// JavaVM, since an AsfFile may be used from any thread.
#ifndef ASFKIT_JNI_JAVA_SOURCE_IO_H
#define ASFKIT_JNI_JAVA_SOURCE_IO_H

#include <jni.h>

#include <asfkit/xmedia.h>

#include <cstdint>

namespace asfkit {

// A stream over `reader` (AsfFile's SourceReader: readAt(long, byte[], int,
// int) that never throws) of `size` bytes, reading through `buffer`:
// buffered with positioned reads when the size is known (0 or more), read
// once, in order, when it is -1 (its header kept, see keep_in_order_header).
// *close_io receives the function that releases it (the bridge with it).
// Null with an exception pending when it cannot be made.
xmedia_io_t *java_source_open(JNIEnv *env, jobject reader, jbyteArray buffer, int64_t size,
                              void (**close_io)(xmedia_io_t *));
// A stream that reads the pipe or socket fd once, in order (the descriptor
// stays the caller's); released with the function put in *close_io. Null
// when memory is exhausted.
xmedia_io_t *in_order_fd_open(int fd, void (**close_io)(xmedia_io_t *));
// An in-order stream keeps the header, which the tag and picture readers
// read again: it reads the Header Object's size now, keeps that much and the
// Data Object's header, and goes back to 0. False when the first bytes
// cannot be read.
bool keep_in_order_header(xmedia_io_t *io);

}  // namespace asfkit

#endif
