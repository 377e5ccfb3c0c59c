/*
 * Tries the POSIX backend first; only Unsupported passes the stream on to buffered_truncate, while
 * Failed is final.
 */
#include "xmedia/truncate.h"

#include "xmedia/buffered_io.h"
#include "xmedia/posix_io.h"

namespace asfkit {

TruncateResult truncate_stream(xmedia_io_t *io, int64_t length) {
    TruncateResult r = posix_truncate(io, length);
    return r != TruncateResult::Unsupported ? r : buffered_truncate(io, length);
}

}  // namespace asfkit
