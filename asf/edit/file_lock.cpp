// The editors' lock (asf/edit/file_lock.h).
#include "asf/edit/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include <cerrno>

namespace asfkit {

namespace {

// 0: taken; EAGAIN (or EACCES, EWOULDBLOCK): held by another; else a failure.
int try_lock(int fd, bool shared) {
#ifdef F_OFD_SETLK
    struct flock whole = {};
    whole.l_type = shared ? F_RDLCK : F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
    if (errno != EINVAL) return errno == EACCES ? EAGAIN : errno;
#endif
    if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) return 0;
    return errno == EWOULDBLOCK ? EAGAIN : errno;
}

}  // namespace

CommitResult lock_for_edit(int fd, const char *path, const EditCall &call, bool shared) {
    if (!step_ok(call, EditStep::kLock)) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot lock '%s'", path);
    }
    // Polled rather than waited for (F_OFD_SETLKW): the wait stays bounded
    // and needs no signal to end it.
    constexpr int kPollMs = 10;
    for (int waited = 0;; waited += kPollMs) {
        int err = try_lock(fd, shared);
        if (err == 0) return CommitResult::kOk;
        if (err != EAGAIN && err != EINTR) {
            return report_failure(call.report, CommitResult::kIoFailed, err, "cannot lock '%s'", path);
        }
        if (waited >= call.lock_wait_ms) break;
        struct timespec pause = {0, kPollMs * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
    return report_failure(call.report, CommitResult::kBeingEdited, 0,
                          "'%s' is being edited by another program (its lock was held for %d ms)", path,
                          call.lock_wait_ms);
}

void unlock_edit(int fd) {
#ifdef F_OFD_SETLK
    struct flock whole = {};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    (void)::fcntl(fd, F_OFD_SETLK, &whole);
#endif
    (void)::flock(fd, LOCK_UN);
}

}  // namespace asfkit
