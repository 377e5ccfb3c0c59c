// Putting a new header into a user's file (asf/edit/commit.h).
#include "asf/edit/commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xmedia/alloc.h"

namespace asfkit {

namespace {

bool step_ok(const EditHooks *hooks, EditStep step) {
    if (hooks == nullptr || hooks->before(hooks->user, step) == 0) return true;
    errno = EIO;
    return false;
}

bool write_all(xmedia_io_t *io, const uint8_t *p, int64_t n, const EditHooks *hooks, EditStep step) {
    while (n > 0) {
        int part = n < (1 << 30) ? static_cast<int>(n) : (1 << 30);
        if (!step_ok(hooks, step) || xmedia_io_write(io, p, part) != part) return false;
        p += part;
        n -= part;
    }
    return true;
}

// Whether the file still starts with the header the editor read: another
// program may have changed it since, and its edit is not to be overwritten.
bool same_header(xmedia_io_t *io, const HeaderCommit &commit) {
    int64_t size = commit.old_size;
    MemPtr<uint8_t> now(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(size))));
    if (now == nullptr || xmedia_io_seek(io, 0, SEEK_SET) != 0) return false;
    for (int64_t done = 0; done < size;) {
        int part = size - done < (1 << 30) ? static_cast<int>(size - done) : (1 << 30);
        if (xmedia_io_read(io, now.get() + done, part) != part) return false;
        done += part;
    }
    return std::memcmp(now.get(), commit.old_header, static_cast<size_t>(size)) == 0;
}

}  // namespace

int commit_in_place(const HeaderCommit &commit, const ByteBuf &header, const EditHooks *hooks) {
    if (!step_ok(hooks, EditStep::kOpenFile)) return ASF_TAGS_IO_FAILED;
    int fd = ::open(commit.path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return ASF_TAGS_CANNOT_OPEN;
    xmedia_io_t *io = asf_fd_io_open(fd, 0);
    int result = ASF_TAGS_OK;
    if (io == nullptr) {
        result = ASF_TAGS_NO_MEMORY;
    } else if (!same_header(io, commit)) {
        result = ASF_TAGS_MALFORMED;
    } else if (xmedia_io_seek(io, 0, SEEK_SET) != 0 ||
               !write_all(io, header.data(), static_cast<int64_t>(header.size()), hooks, EditStep::kWriteInPlace)) {
        result = ASF_TAGS_IO_FAILED;
    }
    asf_fd_io_close(io);
    if (result == ASF_TAGS_OK && (!step_ok(hooks, EditStep::kSyncInPlace) || ::fsync(fd) != 0))
        result = ASF_TAGS_IO_FAILED;
    ::close(fd);
    return result;
}

namespace {

// The directory part of a path ("." for none) and the name in it.
bool split_path(const char *path, ByteBuf &dir, ByteBuf &base) {
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        dir.append(".", 1);
        base.append(path, std::strlen(path));
    } else {
        dir.append(path, slash == path ? 1 : static_cast<size_t>(slash - path));
        base.append(slash + 1, std::strlen(slash + 1));
    }
    dir.append("", 1);
    base.append("", 1);
    return dir.ok() && base.ok();
}

class TempFile {
public:
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_ && name_.size() != 0) ::unlink(reinterpret_cast<const char *>(name_.data()));
    }
    // .NAME.asfkit-XXXXXX in dir, with the original's permission bits.
    int create(const char *dir, const char *base, const struct stat &original, const EditHooks *hooks) {
        name_.append(dir, std::strlen(dir));
        name_.append("/.", 2);
        name_.append(base, std::strlen(base));
        static const char kSuffix[] = ".asfkit-XXXXXX";
        name_.append(kSuffix, sizeof kSuffix);
        if (!name_.ok()) return ASF_TAGS_NO_MEMORY;
        if (!step_ok(hooks, EditStep::kOpenTemp)) {
            name_.clear();
            return ASF_TAGS_IO_FAILED;
        }
        fd_ = ::mkstemp(reinterpret_cast<char *>(name_.data()));
        if (fd_ < 0) {
            name_.clear();
            return ASF_TAGS_IO_FAILED;
        }
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
        if (::fchmod(fd_, original.st_mode & 07777) != 0) return ASF_TAGS_IO_FAILED;
        // Keeps the owner where we may (root editing a user's file); others
        // cannot give files away, and the file is then theirs, as any copy.
        if (::fchown(fd_, original.st_uid, original.st_gid) != 0) errno = 0;
        return ASF_TAGS_OK;
    }
    int fd() const { return fd_; }
    const char *name() const { return reinterpret_cast<const char *>(name_.data()); }
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void keep() { kept_ = true; }

private:
    ByteBuf name_;
    int fd_ = -1;
    bool kept_ = false;
};

int copy_data(xmedia_io_t *src, xmedia_io_t *dst, int64_t from, int64_t length, asf_tag_progress_fn progress,
              void *user, const EditHooks *hooks) {
    MemPtr<uint8_t> block(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(kCopyBlock))));
    if (block == nullptr) return ASF_TAGS_NO_MEMORY;
    if (xmedia_io_seek(src, from, SEEK_SET) != from) return ASF_TAGS_IO_FAILED;
    int64_t total = length - from;
    for (int64_t done = 0; done < total;) {
        int part = static_cast<int>(total - done < kCopyBlock ? total - done : kCopyBlock);
        if (xmedia_io_read(src, block.get(), part) != part) return ASF_TAGS_IO_FAILED;
        if (!write_all(dst, block.get(), part, hooks, EditStep::kWriteTemp)) return ASF_TAGS_IO_FAILED;
        done += part;
        if (progress != nullptr) progress(user, done, total);
    }
    return ASF_TAGS_OK;
}

}  // namespace

int commit_moved(const HeaderCommit &commit, ByteBuf &header, int64_t file_size_at, asf_tag_progress_fn progress,
                 void *user, const EditHooks *hooks) {
    // A symbolic link stays one: the file it names is replaced.
    char real[PATH_MAX];
    const char *target = ::realpath(commit.path, real) != nullptr ? real : commit.path;
    ByteBuf dir, base;
    if (!split_path(target, dir, base)) return ASF_TAGS_NO_MEMORY;
    if (!step_ok(hooks, EditStep::kOpenFile)) return ASF_TAGS_IO_FAILED;
    // Opened for writing though only read: a file the caller may not write
    // is not replaced behind its back by way of the directory.
    int src_fd = ::open(target, O_RDWR | O_CLOEXEC);
    if (src_fd < 0) return ASF_TAGS_CANNOT_OPEN;
    struct stat original;
    int result = ASF_TAGS_OK;
    xmedia_io_t *src = nullptr;
    xmedia_io_t *dst = nullptr;
    TempFile temp;
    int64_t length = -1;
    if (::fstat(src_fd, &original) != 0) result = ASF_TAGS_IO_FAILED;
    if (result == ASF_TAGS_OK) {
        src = asf_fd_io_open(src_fd, 0);
        if (src == nullptr) result = ASF_TAGS_NO_MEMORY;
    }
    if (result == ASF_TAGS_OK) {
        length = xmedia_io_seek(src, 0, SEEK_END);
        if (length < commit.old_size) result = ASF_TAGS_IO_FAILED;
        else if (!same_header(src, commit)) result = ASF_TAGS_MALFORMED;
    }
    if (result == ASF_TAGS_OK) {
        // The File Properties' File Size follows the file when it held its length.
        int64_t new_length = length - commit.old_size + static_cast<int64_t>(header.size());
        if (file_size_at >= 0 && static_cast<int64_t>(load_le(header.data() + file_size_at, 8)) == length)
            header.patch_le(static_cast<size_t>(file_size_at), static_cast<uint64_t>(new_length), 8);
        result = temp.create(reinterpret_cast<const char *>(dir.data()), reinterpret_cast<const char *>(base.data()),
                             original, hooks);
    }
    if (result == ASF_TAGS_OK) {
        dst = asf_fd_io_open(temp.fd(), 0);
        if (dst == nullptr) result = ASF_TAGS_NO_MEMORY;
    }
    if (result == ASF_TAGS_OK &&
        !write_all(dst, header.data(), static_cast<int64_t>(header.size()), hooks, EditStep::kWriteTemp))
        result = ASF_TAGS_IO_FAILED;
    if (result == ASF_TAGS_OK)
        result = copy_data(src, dst, commit.old_size, length, progress, user, hooks);
    asf_fd_io_close(dst);
    asf_fd_io_close(src);
    ::close(src_fd);
    if (result == ASF_TAGS_OK && (!step_ok(hooks, EditStep::kSyncTemp) || ::fsync(temp.fd()) != 0))
        result = ASF_TAGS_IO_FAILED;
    if (result == ASF_TAGS_OK && (!step_ok(hooks, EditStep::kCloseTemp) || !temp.close()))
        result = ASF_TAGS_IO_FAILED;
    if (result == ASF_TAGS_OK && (!step_ok(hooks, EditStep::kRename) || ::rename(temp.name(), target) != 0))
        result = ASF_TAGS_IO_FAILED;
    if (result != ASF_TAGS_OK) return result;
    temp.keep();
    // The rename itself made durable; a failure here leaves the new file in
    // place all the same, so it is not reported.
    int dir_fd = ::open(reinterpret_cast<const char *>(dir.data()), O_RDONLY | O_CLOEXEC);
    if (dir_fd >= 0) {
        if (::fsync(dir_fd) != 0) errno = 0;
        ::close(dir_fd);
    }
    return ASF_TAGS_OK;
}

namespace {

struct TempSink {
    xmedia_io_t *dst;
    const EditHooks *hooks;
};

int write_to_temp(void *user, const void *data, size_t size) {
    auto *sink = static_cast<TempSink *>(user);
    return write_all(sink->dst, static_cast<const uint8_t *>(data), static_cast<int64_t>(size), sink->hooks,
                     EditStep::kWriteTemp)
               ? 0
               : 1;
}

}  // namespace

int commit_new_file(const char *target, const char *model, CommitProducer produce, void *user,
                    const EditHooks *hooks) {
    // A symbolic link stays one: the file it names is replaced.
    char real[PATH_MAX];
    const char *path = ::realpath(target, real) != nullptr ? real : target;
    ByteBuf dir, base;
    if (!split_path(path, dir, base)) return ASF_TAGS_NO_MEMORY;
    if (!step_ok(hooks, EditStep::kOpenFile)) return ASF_TAGS_IO_FAILED;
    struct stat original;
    if (::stat(model, &original) != 0) return ASF_TAGS_CANNOT_OPEN;
    // A file the caller may not write is not replaced behind its back by
    // way of the directory.
    struct stat existing;
    if (::stat(path, &existing) == 0) {
        int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) return ASF_TAGS_CANNOT_OPEN;
        ::close(fd);
    }
    TempFile temp;
    int result = temp.create(reinterpret_cast<const char *>(dir.data()), reinterpret_cast<const char *>(base.data()),
                             original, hooks);
    if (result != ASF_TAGS_OK) return result;
    xmedia_io_t *dst = asf_fd_io_open(temp.fd(), 0);
    if (dst == nullptr) return ASF_TAGS_NO_MEMORY;
    TempSink sink{dst, hooks};
    result = produce(user, write_to_temp, &sink);
    asf_fd_io_close(dst);
    if (result != 0) return result;
    if (!step_ok(hooks, EditStep::kSyncTemp) || ::fsync(temp.fd()) != 0) return ASF_TAGS_IO_FAILED;
    if (!step_ok(hooks, EditStep::kCloseTemp) || !temp.close()) return ASF_TAGS_IO_FAILED;
    if (!step_ok(hooks, EditStep::kRename) || ::rename(temp.name(), path) != 0) return ASF_TAGS_IO_FAILED;
    temp.keep();
    // The rename itself made durable; a failure here leaves the new file in
    // place all the same, so it is not reported.
    int dir_fd = ::open(reinterpret_cast<const char *>(dir.data()), O_RDONLY | O_CLOEXEC);
    if (dir_fd >= 0) {
        if (::fsync(dir_fd) != 0) errno = 0;
        ::close(dir_fd);
    }
    return ASF_TAGS_OK;
}

}  // namespace asfkit
