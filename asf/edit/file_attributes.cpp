// Owner, extended attributes and mode onto the new file (asf/edit/file_attributes.h).
#include "asf/edit/file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xmedia/alloc.h"

namespace asfkit {

namespace {

bool refused(int err) { return err == EPERM || err == EACCES || err == ENOTSUP || err == EOPNOTSUPP; }

// A buffer sized by asking first; the size may grow between the two calls,
// so the question is asked again then.
template <typename Call>
MemPtr<char> fetch(Call call, ssize_t &size) {
    for (int tries = 0; tries < 4; ++tries) {
        size = call(nullptr, 0);
        if (size <= 0) return nullptr;
        MemPtr<char> buf(static_cast<char *>(mem_alloc(static_cast<size_t>(size))));
        if (buf == nullptr) {
            errno = ENOMEM;
            size = -1;
            return nullptr;
        }
        ssize_t got = call(buf.get(), static_cast<size_t>(size));
        if (got >= 0) {
            size = got;
            return buf;
        }
        if (errno != ERANGE) {
            size = -1;
            return nullptr;
        }
    }
    size = -1;
    return nullptr;
}

bool copy_xattrs(int from, int to) {
    ssize_t list_size = 0;
    MemPtr<char> names = fetch([from](char *b, size_t n) { return ::flistxattr(from, b, n); }, list_size);
    if (list_size < 0) return refused(errno);
    for (ssize_t at = 0; at < list_size;) {
        const char *name = names.get() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        ssize_t value_size = 0;
        MemPtr<char> value = fetch([from, name](char *b, size_t n) { return ::fgetxattr(from, name, b, n); },
                                   value_size);
        if (value_size < 0) {
            if (errno == ENOMEM) return false;
            continue;  // gone meanwhile, or not ours to read
        }
        if (::fsetxattr(to, name, value.get(), static_cast<size_t>(value_size), 0) != 0 && !refused(errno)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool keep_attributes(int from, const struct stat &original, int to) {
    // Root editing a user's file keeps it the user's; others cannot give
    // files away, and the file is then theirs, as any copy they make.
    if (::fchown(to, original.st_uid, original.st_gid) != 0) {
        if (::fchown(to, static_cast<uid_t>(-1), original.st_gid) != 0) errno = 0;
    }
    if (!copy_xattrs(from, to)) return false;
    return ::fchmod(to, original.st_mode & 07777) == 0;
}

}  // namespace asfkit
