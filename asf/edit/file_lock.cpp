// The editors' lock (asf/edit/file_lock.h).
#include "asf/edit/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <cerrno>
#include <cstdio>

#include "xmedia/sys_io.h"

namespace asfkit {

namespace {

// 0: taken; EAGAIN (or EACCES, EWOULDBLOCK): held by another; else a failure.
int try_lock(int fd, bool shared) {
#ifdef F_OFD_SETLK
    // Byte 0: the editors' (readers lock byte kReadersLockByte).
    struct flock editors = {};
    editors.l_type = shared ? F_RDLCK : F_WRLCK;
    editors.l_whence = SEEK_SET;
    editors.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &editors) == 0) return 0;
    if (errno != EINVAL) return errno == EACCES ? EAGAIN : errno;
#endif
    if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) return 0;
    return errno == EWOULDBLOCK ? EAGAIN : errno;
}

// Polled rather than waited for (F_OFD_SETLKW): the wait stays bounded and
// needs no signal to end it. `attempt` gives 0, EAGAIN (another holds the
// lock), EINTR or another errno; the result is 0, EAGAIN when the wait ran
// out, or that other errno.
template <typename Attempt>
int poll_lock(int wait_ms, Attempt attempt) {
    constexpr int kPollMs = 10;
    for (int waited = 0;; waited += kPollMs) {
        int err = attempt();
        if (err != EAGAIN && err != EINTR) return err;
        if (waited >= wait_ms) return EAGAIN;
        struct timespec pause = {0, kPollMs * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

CommitResult lock_for_edit(int fd, const char *path, const EditCall &call, bool shared) {
    if (!step_ok(call, EditStep::kLock)) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot lock '%s'", path);
    }
    int err = poll_lock(call.lock_wait_ms, [&] { return try_lock(fd, shared); });
    if (err == 0) return CommitResult::kOk;
    if (err != EAGAIN) return report_failure(call.report, CommitResult::kIoFailed, err, "cannot lock '%s'", path);
    return report_failure(call.report, CommitResult::kBeingEdited, 0,
                          "'%s' is being edited by another program (its lock was held for %d ms)", path,
                          call.lock_wait_ms);
}

CommitResult lock_out_readers(int fd, const char *path, const EditCall &call) {
#ifdef F_OFD_SETLK
    struct flock readers = {};
    readers.l_type = F_WRLCK;
    readers.l_whence = SEEK_SET;
    readers.l_start = kReadersLockByte;
    readers.l_len = 1;
    int err = poll_lock(call.lock_wait_ms, [&] {
        if (::fcntl(fd, F_OFD_SETLK, &readers) == 0) return 0;
        if (errno == EINVAL) return 0;  // no such locks here: nothing to wait for
        return errno == EACCES ? EAGAIN : errno;
    });
    if (err == 0) return CommitResult::kOk;
    if (err != EAGAIN) return report_failure(call.report, CommitResult::kIoFailed, err, "cannot lock '%s'", path);
    return report_failure(call.report, CommitResult::kBeingEdited, 0,
                          "'%s' is in use: a reader held it for %d ms, and its data cannot move under it; nothing "
                          "written",
                          path, call.lock_wait_ms);
#else
    (void)fd;
    (void)path;
    (void)call;
    return CommitResult::kOk;
#endif
}

void let_readers_in(int fd) {
#ifdef F_OFD_SETLK
    struct flock readers = {};
    readers.l_type = F_UNLCK;
    readers.l_whence = SEEK_SET;
    readers.l_start = kReadersLockByte;
    readers.l_len = 1;
    (void)::fcntl(fd, F_OFD_SETLK, &readers);
#else
    (void)fd;
#endif
}

int own_description(int fd) {
    int mode = ::fcntl(fd, F_GETFL);
    if (mode < 0) return -1;
    return sys_own_description(fd, mode);
}

void unlock_edit(int fd) {
#ifdef F_OFD_SETLK
    struct flock editors = {};
    editors.l_type = F_UNLCK;
    editors.l_whence = SEEK_SET;
    editors.l_len = 1;
    (void)::fcntl(fd, F_OFD_SETLK, &editors);
#endif
    (void)::flock(fd, LOCK_UN);
}

}  // namespace asfkit
