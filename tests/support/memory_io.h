// In-memory byte streams for the tests: a plain one over a byte vector, and
// the same with faults injected at the Nth backend call.
#ifndef ASFKIT_TESTS_MEMORY_IO_H
#define ASFKIT_TESTS_MEMORY_IO_H

#include <asfkit/xmedia.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_io {

using Bytes = std::vector<uint8_t>;

enum class Op { Read, Write, Seek };

// A readable, writable, seekable stream over `bytes`. Writes past the end grow
// it (with zeros in any gap), like a file.
class MemoryIo {
public:
    explicit MemoryIo(Bytes bytes = {});
    MemoryIo(const MemoryIo &) = delete;
    MemoryIo &operator=(const MemoryIo &) = delete;

    xmedia_io_t *io() { return &io_; }
    Bytes &bytes() { return bytes_; }
    int64_t pos() const { return pos_; }

    // Call counters of the backend operations.
    int reads = 0, writes = 0, seeks = 0;
    int calls() const { return reads + writes + seeks; }

    // Fault injection: the backend call numbered fail_call (1-based, counting
    // reads, writes and seeks together) fails (-1); with short_instead it
    // transfers only half of what was asked (seeks fail either way).
    // Optionally only calls of one kind count.
    long fail_call = 0;
    bool short_instead = false;
    bool only_kind = false;
    Op kind = Op::Read;
    bool read_only = false;   // every write fails
    // Runaway guard: once call_limit backend calls (0: no limit) have been
    // made, every further call fails and over_limit is set, so that a loop
    // driven by reads ends and a test can tell that it ran away.
    long call_limit = 0;
    bool over_limit = false;
    bool no_seek = false;     // builds the stream with a null seek
    bool unknown_length = false;  // a move relative to the end fails: the length cannot be told

    // Rebuilds io() after changing no_seek.
    void refresh();

private:
    static int do_read(xmedia_io_t *io, void *buf, int size);
    static int do_write(xmedia_io_t *io, const void *buf, int size);
    static int64_t do_seek(xmedia_io_t *io, int64_t offset, int whence);
    bool inject(Op op);

    Bytes bytes_;
    int64_t pos_ = 0;
    long counted_ = 0;
    xmedia_io_t io_{};
};

Bytes read_file(const std::string &path);
// A byte sink for writers that hand their output to a callback (repair's
// writer): `user` is a Bytes, to which each piece is appended. Never fails.
int append_to_bytes(void *user, const void *data, size_t size);
void write_file(const std::string &path, const Bytes &bytes);

// A fresh temporary directory, removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
};

// Path of a copy of a corpus file kept in tests/corpus.
std::string corpus_path(const std::string &name);
std::vector<std::string> corpus_media_files();

}  // namespace testing_io

#endif
