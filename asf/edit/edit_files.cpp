// Names beside a user's file, directory syncs, the size limit
// (asf/edit/edit_files.h).
#include "asf/edit/edit_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xmedia/sys_io.h"

namespace asfkit {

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

bool side_name(const char *dir, const char *base, const char *suffix, ByteBuf &out) {
    out.clear();
    out.append(dir, std::strlen(dir));
    out.append("/.", 2);
    out.append(base, std::strlen(base));
    out.append(suffix, std::strlen(suffix) + 1);
    return out.ok();
}

namespace {

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

Leftover leftover_kind(const char *entry, const char *base) {
    size_t n = std::strlen(entry), suffix = std::strlen(kTempSuffix);
    if (n == 32 && std::strncmp(entry, kTempSuffix, suffix) == 0 && std::strcmp(entry + 24, ".journal") == 0) {
        bool digits = true;
        for (size_t i = suffix; i < 24; ++i) digits = digits && hex(entry[i]);
        if (digits) return Leftover::kJournal;
    }
    if (entry[0] != '.') return Leftover::kNone;
    size_t journal = std::strlen(kJournalSuffix);
    if (base == nullptr && n > journal + 1 && std::strcmp(entry + n - journal, kJournalSuffix) == 0)
        return Leftover::kOldJournal;
    // ".", the file's name (at least one byte), ".asfkit-", six characters.
    if (n < 1 + 1 + suffix + 6) return Leftover::kNone;
    const char *tail = entry + n - 6 - suffix;
    if (std::strncmp(tail, kTempSuffix, suffix) != 0) return Leftover::kNone;
    for (const char *c = tail + suffix; *c != 0; ++c)
        if (!alnum(*c)) return Leftover::kNone;
    if (base != nullptr) {
        size_t b = std::strlen(base);
        if (b != static_cast<size_t>(tail - entry - 1) || std::strncmp(entry + 1, base, b) != 0) return Leftover::kNone;
    }
    return Leftover::kTemp;
}

int open_regular(const char *path, int flags) {
    // A FIFO would block the open until a writer comes, a device may act
    // on being opened: neither is opened at all, and the status is checked
    // again on the descriptor, in case the name changed in between.
    struct stat st;
    if (::stat(path, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        return -1;
    }
    int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        errno = err;
        return -1;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool sync_parent_dir(const char *path) {
    ByteBuf dir, base;
    if (!split_path(path, dir, base)) {
        errno = ENOMEM;
        return false;
    }
    int fd = ::open(reinterpret_cast<const char *>(dir.data()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = sys_sync(fd);
    int err = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; their renames are as
    // durable as they get.
    if (!ok && (err == EINVAL || err == EBADF || err == ENOTSUP)) return true;
    errno = err;
    return ok;
}

bool within_size_limit(int64_t length) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    return static_cast<uint64_t>(length) <= static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace asfkit
