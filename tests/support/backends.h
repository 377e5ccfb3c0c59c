// The library's byte streams as test parameters: the same test runs over the
// POSIX backend, the buffered file and descriptor streams, the stream over a
// part of a descriptor and the memory stream.
#ifndef ASFKIT_TESTS_BACKENDS_H
#define ASFKIT_TESTS_BACKENDS_H

#include <asfkit/xmedia.h>

#include <memory>
#include <string>
#include <vector>

#include "support/memory_io.h"

namespace testing_io {

// FdRange: asf_fd_io_open_range over a copy of the file placed kRangeOffset
// bytes into a larger one, with bytes behind it that the stream must never
// show.
enum class Backend { Posix, File, Fd, FdRange, Memory };
constexpr int64_t kRangeOffset = 1000;

const std::vector<Backend> &all_backends();
// The ones over a file, which can write and be shortened.
const std::vector<Backend> &file_backends();
const char *backend_name(Backend b);
inline bool writes(Backend b) { return b != Backend::Memory && b != Backend::FdRange; }

// A stream of one backend over the file at path, opened read-only or for
// reading and writing (the memory stream reads the file's bytes at open, the
// range stream a copy of them made at open; neither writes). io() is null
// when the file cannot be opened.
class Stream {
public:
    Stream(Backend b, const std::string &path, bool writable = false);
    ~Stream() { close(); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    xmedia_io_t *io() const { return io_; }
    Backend backend() const { return backend_; }
    // The descriptor of an fd stream, which the test keeps.
    int fd() const { return fd_; }
    void close();

private:
    Backend backend_;
    xmedia_io_t *io_ = nullptr;
    int fd_ = -1;
    Bytes bytes_;
    std::unique_ptr<TempDir> frame_;  // the range stream's larger file
};

// `bytes` as a temporary file, and a stream of one backend over it.
class StreamOver {
public:
    StreamOver(Backend b, const Bytes &bytes, bool writable = false);
    xmedia_io_t *io() const { return stream_.io(); }
    const std::string &path() const { return path_; }
    Bytes file() const { return read_file(path_); }
    void close() { stream_.close(); }

private:
    TempDir dir_;
    std::string path_;
    Stream stream_;
};

struct BackendName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo &info) const {
        return backend_name(info.param);
    }
};

}  // namespace testing_io

#endif
