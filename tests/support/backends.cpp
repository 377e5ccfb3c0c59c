/*
 * Opens one file through a chosen kind of library stream and releases it with the matching call.
 * Stream's constructor picks the opener from the backend and close() picks the closer from the
 * stored backend_, so a new backend needs a case in both switches. The range and memory kinds read
 * the path up front and open over that copy; if the path is not readable, io_ stays null.
 */
#include "support/backends.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace testing_io {

const std::vector<Backend> &all_backends() {
    static const std::vector<Backend> all = {Backend::Posix, Backend::File, Backend::Fd, Backend::FdRange,
                                             Backend::Memory};
    return all;
}

const std::vector<Backend> &file_backends() {
    static const std::vector<Backend> files = {Backend::Posix, Backend::File, Backend::Fd};
    return files;
}

const char *backend_name(Backend b) {
    switch (b) {
        case Backend::Posix: return "posix";
        case Backend::File: return "file";
        case Backend::Fd: return "fd";
        case Backend::FdRange: return "fd_range";
        case Backend::Memory: return "memory";
    }
    return "?";
}

Stream::Stream(Backend b, const std::string &path, bool writable) : backend_(b) {
    const int flags = writable ? O_RDWR : O_RDONLY;
    switch (b) {
        case Backend::Posix: io_ = asf_posix_io_open(path.c_str(), flags); break;
        case Backend::File: io_ = asf_file_io_open(path.c_str(), flags); break;
        case Backend::Fd:
            fd_ = ::open(path.c_str(), flags);
            if (fd_ >= 0) io_ = asf_fd_io_open(fd_, 0);
            break;
        case Backend::FdRange: {
            if (::access(path.c_str(), R_OK) != 0) break;
            const Bytes file = read_file(path);
            // "Z" before (no file starts so), 0xA5 behind.
            Bytes framed(static_cast<size_t>(kRangeOffset) + file.size() + 777, 0xA5);
            // For a 10-byte file the frame holds 1787 bytes: filler at 0 to 999, the file at 1000
            // to 1009, and 777 bytes of 0xA5 from 1010 on.
            std::fill_n(framed.begin(), kRangeOffset, 0x5A);
            std::copy(file.begin(), file.end(), framed.begin() + kRangeOffset);
            frame_ = std::make_unique<TempDir>();
            const std::string framed_path = frame_->path("framed.bin");
            write_file(framed_path, framed);
            fd_ = ::open(framed_path.c_str(), O_RDONLY);
            if (fd_ >= 0) io_ = asf_fd_io_open_range(fd_, kRangeOffset, static_cast<int64_t>(file.size()), 0);
            break;
        }
        case Backend::Memory:
            if (::access(path.c_str(), R_OK) != 0) break;
            bytes_ = read_file(path);
            // bytes_ is a member so that this buffer outlives the constructor; it must not be
            // resized while the stream is open.
            io_ = asf_memory_io_open(bytes_.data(), static_cast<int64_t>(bytes_.size()));
            break;
    }
}

void Stream::close() {
    switch (backend_) {
        case Backend::Posix: asf_posix_io_close(io_); break;
        case Backend::File: asf_file_io_close(io_); break;
        case Backend::Fd:
        case Backend::FdRange: asf_fd_io_close(io_); break;
        case Backend::Memory: asf_memory_io_close(io_); break;
    }
    io_ = nullptr;
    // The stream is closed first, while its descriptor is still valid. The destructor calls
    // close() again after an explicit call, and the reset to -1 keeps the descriptor from being
    // closed twice.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    frame_.reset();
}

namespace {
std::string written(const TempDir &dir, const Bytes &bytes) {
    std::string path = dir.path("stream.bin");
    write_file(path, bytes);
    return path;
}
}  // namespace

// Members initialise in declaration order, so the file is written before stream_ opens it, and
// stream_ is destroyed before dir_.
StreamOver::StreamOver(Backend b, const Bytes &bytes, bool writable)
    : path_(written(dir_, bytes)), stream_(b, path_, writable) {}

}  // namespace testing_io
