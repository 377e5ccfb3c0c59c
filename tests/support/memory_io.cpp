/*
 * Backs an xmedia_io_t with a byte vector and supplies the file, temporary directory and corpus
 * helpers that go with it. The read, write and seek callbacks find their object through the
 * stream's handle and ask inject() first whether this call is to fail. They share one position, so
 * a read goes on where the last write or seek ended. The helpers work on real files and report a
 * failed read, write or directory creation by throwing.
 */
#include "support/memory_io.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifndef ASFKIT_TEST_DATA_DIR
#error "ASFKIT_TEST_DATA_DIR must name the corpus copies"
#endif

namespace testing_io {

MemoryIo::MemoryIo(Bytes bytes) : bytes_(std::move(bytes)) { refresh(); }

// The handle is this object's own address, so the stream works only while the object lives.
// Counters, position and bytes stay as they are.
void MemoryIo::refresh() {
    io_.handle = this;
    io_.read = do_read;
    io_.write = do_write;
    io_.seek = no_seek ? nullptr : do_seek;
}

// Counts the call before judging it: with call_limit 3 the fourth call sets over_limit, which then
// fails every later one. Otherwise a single call fails: with only_kind, kind Write and fail_call
// 2, it is the second write, however many reads come between.
bool MemoryIo::inject(Op op) {
    if (op == Op::Read) ++reads;
    if (op == Op::Write) ++writes;
    if (op == Op::Seek) ++seeks;
    if (call_limit != 0 && calls() > call_limit) over_limit = true;
    if (over_limit) return true;
    if (fail_call == 0) return false;
    if (only_kind && op != kind) return false;
    return ++counted_ == fail_call;
}

int MemoryIo::do_read(xmedia_io_t *io, void *buf, int size) {
    auto *self = static_cast<MemoryIo *>(io->handle);
    bool fault = self->inject(Op::Read);
    // Past the call limit even short_instead gives -1, since short reads could keep a runaway loop
    // going.
    if (fault && (!self->short_instead || self->over_limit)) return -1;
    if (size <= 0) return 0;
    // A seek may leave the position behind the end; the clamp turns that into a read of 0 bytes.
    // With 10 bytes, position 8 and size 6, 2 are available, and a short read delivers 1.
    int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(self->bytes_.size()) - self->pos_);
    int n = static_cast<int>(std::min<int64_t>(avail, size));
    if (fault) n /= 2;
    if (n > 0) std::memcpy(buf, self->bytes_.data() + self->pos_, static_cast<size_t>(n));
    self->pos_ += n;
    return n;
}

int MemoryIo::do_write(xmedia_io_t *io, const void *buf, int size) {
    auto *self = static_cast<MemoryIo *>(io->handle);
    bool fault = self->inject(Op::Write);
    // inject() has already run, so writes refused by read_only are counted too.
    if (self->read_only || (fault && (!self->short_instead || self->over_limit))) return -1;
    if (size <= 0) return 0;
    int n = fault ? size / 2 : size;
    size_t end = static_cast<size_t>(self->pos_) + static_cast<size_t>(n);
    // Only grows, so overwriting the middle keeps the tail. Writing 3 bytes at position 6 of a
    // 4-byte vector resizes it to 9.
    if (end > self->bytes_.size()) self->bytes_.resize(end, 0);
    std::memcpy(self->bytes_.data() + self->pos_, buf, static_cast<size_t>(n));
    self->pos_ += n;
    return n;
}

int64_t MemoryIo::do_seek(xmedia_io_t *io, int64_t offset, int whence) {
    auto *self = static_cast<MemoryIo *>(io->handle);
    if (self->inject(Op::Seek)) return -1;
    if (whence == SEEK_END && self->unknown_length) return -1;
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? self->pos_ : static_cast<int64_t>(self->bytes_.size());
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    int64_t target = base + offset;
    // A refused seek leaves the position unchanged.
    if (target < 0) return -1;
    self->pos_ = target;
    return target;
}

int append_to_bytes(void *user, const void *data, size_t size) {
    auto *out = static_cast<Bytes *>(user);
    const auto *p = static_cast<const uint8_t *>(data);
    out->insert(out->end(), p, p + size);
    return 0;
}

Bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "asfkit-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
}

TempDir::~TempDir() {
    // Entries go first because rmdir removes only an empty directory.
    if (DIR *d = opendir(dir_.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") unlink((dir_ + "/" + name).c_str());
        }
        closedir(d);
    }
    rmdir(dir_.c_str());
}

std::string corpus_path(const std::string &name) { return std::string(ASFKIT_TEST_DATA_DIR) + "/" + name; }

std::vector<std::string> corpus_media_files() {
    std::vector<std::string> names;
    if (DIR *d = opendir(ASFKIT_TEST_DATA_DIR)) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            auto ends = [&](const char *s) {
                size_t l = std::strlen(s);
                return n.size() > l && n.compare(n.size() - l, l, s) == 0;
            };
            if (ends(".asf") || ends(".wma") || ends(".wmv")) names.push_back(n);
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps the list the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testing_io
