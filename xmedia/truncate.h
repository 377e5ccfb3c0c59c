// What the library knows of its own file-backed streams beyond the byte
// stream: their file's length can be set, and the header object editor's
// commit writes their file through a description of its own.
#ifndef ASFKIT_XMEDIA_TRUNCATE_H
#define ASFKIT_XMEDIA_TRUNCATE_H

#include <asfkit/xmedia.h>

#include <cstdint>

namespace asfkit {

enum class TruncateResult { Unsupported, Done, Failed };

// Sets the length of the file behind a stream of asf_posix_io_open,
// asf_file_io_open or asf_fd_io_open; any other stream is left as it is
// (Unsupported). Defined beside buffered_truncate (buffered_io.cpp).
TruncateResult truncate_stream(xmedia_io_t *io, int64_t length);

// The file behind one of those streams, for a commit that writes it through
// a description of its own (the header object editor's).
struct StreamFile {
    int fd = -1;                // -1: not such a stream, or it shows a part of its file only
    int readers_lock = -1;      // the description holding the stream's readers' lock (-1: none)
};
StreamFile stream_file(xmedia_io_t *io);
// Tells the stream that its file was written behind its back: nothing it
// read ahead is served again.
void stream_file_changed(xmedia_io_t *io);

}  // namespace asfkit

#endif
