// What the library knows about its own POSIX backend beyond the byte-stream
// operations: the stream interface cannot shorten a file, the descriptor can.
#ifndef ASFKIT_XMEDIA_POSIX_IO_H
#define ASFKIT_XMEDIA_POSIX_IO_H

#include <asfkit/xmedia.h>

#include <cstdint>

#include "xmedia/truncate.h"

namespace asfkit {

// Sets the length of a stream made by asf_posix_io_open; any other stream is
// left as it is (Unsupported).
TruncateResult posix_truncate(xmedia_io_t *io, int64_t length);
// Its descriptor; -1 for any other stream.
int posix_descriptor(xmedia_io_t *io);

}  // namespace asfkit

#endif
