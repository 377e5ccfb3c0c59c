// The commits of a user's file (asf/edit/commit.h).
#include "asf/edit/commit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asf/edit/edit_files.h"
#include "asf/edit/file_attributes.h"
#include "asf/edit/file_lock.h"
#include "asf/edit/journal.h"
#include "xmedia/alloc.h"
#include "xmedia/buffered_io.h"
#include "xmedia/sys_io.h"

namespace asfkit {

namespace {

bool copy_into(ByteBuf &out, const char *s) {
    // The terminating zero is stored too, so data() can be used as a C string and a size of 0
    // means "no name set", which journal() and TempFile rely on.
    out.clear();
    out.append(s, std::strlen(s) + 1);
    return out.ok();
}

CommitResult no_memory(const EditCall &call) { return report_failure(call.report, CommitResult::kNoMemory, 0, "out of memory"); }

// Whether a new file made by this process can be given st's owner and
// group: root can, and a file that is already ours with our group.
bool can_give_owner(const struct stat &st) {
    return ::geteuid() == 0 || (st.st_uid == ::geteuid() && st.st_gid == ::getegid());
}

// Nanoseconds count too, so that a second write within the same second is still noticed where the
// file system records them.
bool same_time(const struct stat &a, const struct stat &b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A named temporary file is locked (flock) by its writer from its
// creation to its rename, so one whose lock can be taken is what a killed
// edit left: it goes. One that is held, or that cannot be opened to tell,
// stays: it may be another program's, writing for the same name (a repair
// into it, from another file, holds no lock of this file).
void remove_stale_temps(const char *dir, const char *base) {
    DIR *d = ::opendir(dir);
    if (d == nullptr) return;
    int dfd = ::dirfd(d);
    while (struct dirent *e = ::readdir(d)) {
        if (leftover_kind(e->d_name, base) != Leftover::kTemp) continue;
        int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) (void)::unlinkat(dfd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

}  // namespace

EditTarget::~EditTarget() {
    if (own_fd_ >= 0) ::close(own_fd_);
}

CommitResult EditTarget::open_path(const char *path, const EditCall &call, bool writable) {
    writable_ = writable;
    if (!copy_into(shown_, path)) return no_memory(call);
    char real[PATH_MAX];
    if (!copy_into(real_, ::realpath(path, real) != nullptr ? real : path)) return no_memory(call);
    if (!split_path(real_path(), dir_, base_)) return no_memory(call);
    if (!step_ok(call, EditStep::kOpenFile)) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot open '%s'", path);
    }
    own_fd_ = open_regular(real_path(), writable ? O_RDWR : O_RDONLY);
    if (own_fd_ < 0) {
        if (errno == ENODEV) {
            return report_failure(call.report, CommitResult::kCannotOpen, 0, "cannot open '%s': not a regular file",
                                  path);
        }
        return report_failure(call.report, CommitResult::kCannotOpen, errno,
                              writable ? "cannot open '%s' for writing" : "cannot open '%s'", path);
    }
    fd_ = own_fd_;
    by_path_ = true;
    if (::fstat(fd_, &status_) != 0) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot read '%s'", path);
    }
    if (!journal_beside(dir(), status_, journal_)) return no_memory(call);
    return CommitResult::kOk;
}

CommitResult EditTarget::open_fd(int fd, const char *journal, const EditCall &call, const char *named) {
    char shown[48];
    std::snprintf(shown, sizeof shown, "descriptor %d", fd);
    if (!copy_into(shown_, named != nullptr ? named : shown) || !copy_into(real_, shown)) return no_memory(call);
    if (journal != nullptr && journal[0] != '/') {
        // Recorded in the file's mark as an absolute path, so that an opener
        // elsewhere finds it.
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            return report_failure(call.report, CommitResult::kCannotOpen, errno, "cannot resolve the journal path '%s'",
                                  journal);
        }
        journal_.clear();
        journal_.append(cwd, std::strlen(cwd));
        journal_.append("/", 1);
        journal_.append(journal, std::strlen(journal) + 1);
        if (!journal_.ok()) return no_memory(call);
    } else if (journal != nullptr && !copy_into(journal_, journal)) {
        return no_memory(call);
    }
    if (fd < 0 || ::fstat(fd, &status_) != 0) {
        return report_failure(call.report, CommitResult::kCannotOpen, fd < 0 ? EBADF : errno, "cannot use %s", shown);
    }
    if (!S_ISREG(status_.st_mode)) {
        return report_failure(call.report, CommitResult::kCannotOpen, 0, "cannot use %s: not a regular file", shown);
    }
    int mode = ::fcntl(fd, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) != O_RDWR) {
        return report_failure(call.report, CommitResult::kCannotOpen, 0,
                              "cannot use %s: not open for reading and writing", shown);
    }
    fd_ = fd;
    // A description of our own for the lock and the writes: its lock is
    // ours alone (the caller's own locks on its descriptor stay), and the
    // caller's O_APPEND cannot send a positioned write to the end.
    own_fd_ = own_description(fd);
    if (own_fd_ >= 0) fd_ = own_fd_;
    return CommitResult::kOk;
}

const char *edit_pending_line() { return "'%s' holds an interrupted edit: open it with write access to complete it"; }

namespace {

// The first sector of fd's file and whether it carries an edit's mark.
bool read_mark_of(int fd, EditMark *mark) {
    uint8_t first[kSector];
    int64_t n = sys_pread(fd, first, kSector, 0, kSector);
    return n > 0 && is_edit_mark(first, n, mark);
}

}  // namespace

CommitResult EditTarget::lock(const EditCall &call, RecoveryReport *found) {
    CommitResult r = lock_for_edit(fd_, path(), call, !writable_);
    if (r != CommitResult::kOk) return r;
    if (by_path_) {
        // Another editor may have renamed a new file over the one we opened
        // while we waited: editing the old one would lose its edit.
        struct stat now;
        if (::stat(real_path(), &now) != 0 || now.st_ino != status_.st_ino || now.st_dev != status_.st_dev) {
            return report_failure(call.report, CommitResult::kBeingEdited, 0,
                                  "'%s' was replaced by another program meanwhile", path());
        }
    }
    if (::fstat(fd_, &status_) != 0) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot read '%s'", path());
    }
    if (status_.st_nlink == 0) {
        // Unlinked, or a new file renamed over its name: what is written
        // here is lost with it.
        return report_failure(call.report, CommitResult::kBeingEdited, 0,
                              "the file of %s was removed or replaced by another program: nothing written", path());
    }
    RecoveryReport local;
    RecoveryReport &rec = found != nullptr ? *found : local;
    EditMark mark;
    if (read_mark_of(fd_, &mark)) {
        if (!writable_) {
            rec.outcome = Recovery::kKept;
            return report_failure(call.report, CommitResult::kBeingEdited, 0, edit_pending_line(), path());
        }
        // The journal the mark names: its absolute path, or a name beside
        // this one.
        ByteBuf named;
        if (mark.beside_file && by_path_) {
            named.append(dir(), std::strlen(dir()));
            named.append("/", 1);
        }
        named.append(mark.journal, std::strlen(mark.journal) + 1);
        if (!named.ok()) return no_memory(call);
        const char *journal = reinterpret_cast<const char *>(named.data());
        if (mark.beside_file && !by_path_) journal = this->journal() != nullptr ? this->journal() : journal;
        r = complete_marked_edit(fd_, status_, path(), journal, call, &rec);
        if (r != CommitResult::kOk) {
            if (call.report != nullptr) *call.report = rec.line;
            return r;
        }
        if (::fstat(fd_, &status_) != 0) {
            return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot read '%s'", path());
        }
    }
    if (writable_ && journal() != nullptr) {
        RecoveryReport leftover;
        r = clear_leftover_journal(fd_, status_, path(), journal(), call, &leftover);
        if (r != CommitResult::kOk) {
            if (call.report != nullptr) *call.report = leftover.line;
            rec = leftover;
            return r;
        }
        if (rec.outcome == Recovery::kNone) rec = leftover;
    }
    if (by_path_) remove_stale_temps(dir(), base());
    return CommitResult::kOk;
}

CommitResult EditTarget::unchanged(const EditCall &call) const {
    struct stat now;
    if (::fstat(fd_, &now) != 0) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot read '%s'", path());
    }
    if (now.st_size != status_.st_size || !same_time(now, status_)) {
        return report_failure(call.report, CommitResult::kBeingEdited, 0,
                              "'%s' changed while it was rewritten (%lld bytes before, %lld now): nothing written",
                              path(), static_cast<long long>(status_.st_size), static_cast<long long>(now.st_size));
    }
    return CommitResult::kOk;
}

namespace {

CommitResult open_target(EditTarget &t, const char *path, int fd, const char *journal, const EditCall &call,
                         RecoveryReport *found = nullptr) {
    CommitResult r = path != nullptr ? t.open_path(path, call) : t.open_fd(fd, journal, call);
    return r != CommitResult::kOk ? r : t.lock(call, found);
}

// The outcome's line when the recovery itself left none.
void describe(RecoveryReport &report, const char *shown) {
    if (report.line.text[0] != 0) return;
    if (report.outcome == Recovery::kNone) {
        std::snprintf(report.line.text, sizeof report.line.text, "'%s' holds no interrupted edit", shown);
    }
}

}  // namespace

CommitResult pending_edit(int fd, const char *shown, EditReport *line) {
    if (!read_mark_of(fd, nullptr)) return CommitResult::kOk;
    return report_failure(line, CommitResult::kBeingEdited, 0, edit_pending_line(), shown);
}

CommitResult recover_path(const char *path, const EditCall &call, RecoveryReport *report) {
    RecoveryReport local;
    RecoveryReport &rec = report != nullptr ? *report : local;
    rec = RecoveryReport();
    const char *quoted = path;
    // Most files hold nothing: that costs an open and a read of the first
    // sector, and a look for a journal beside the file, and needs no right
    // to write the file.
    int fd = open_regular(path, O_RDONLY);
    if (fd < 0) {
        int err = errno;
        return report_failure(&rec.line, err == ENODEV ? CommitResult::kCannotOpen : CommitResult::kCannotOpen,
                              err == ENODEV ? 0 : err, "cannot open '%s'", quoted);
    }
    struct stat st;
    bool marked = read_mark_of(fd, nullptr);
    bool leftover = false;
    if (!marked && ::fstat(fd, &st) == 0) {
        // The journal lies beside the file's real name; the name given
        // reaches the same folder through whatever links its folders are,
        // so only a name that is itself a link is resolved (realpath costs a
        // call per folder).
        ByteBuf dir, base, journal;
        struct stat lst;
        char resolved[PATH_MAX];
        bool link = ::lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode);
        const char *target = link && ::realpath(path, resolved) != nullptr ? resolved : path;
        if (!split_path(target, dir, base) || !journal_beside(reinterpret_cast<const char *>(dir.data()), st, journal)) {
            ::close(fd);
            return report_failure(&rec.line, CommitResult::kNoMemory, 0, "out of memory");
        }
        struct stat jst;
        leftover = ::lstat(reinterpret_cast<const char *>(journal.data()), &jst) == 0;
    }
    ::close(fd);
    if (!marked && !leftover) {
        describe(rec, quoted);
        return CommitResult::kOk;
    }
    EditTarget t;
    EditCall quiet = call;
    quiet.report = &rec.line;
    CommitResult r = t.open_path(path, quiet);
    if (r == CommitResult::kCannotOpen && marked) {
        rec.outcome = Recovery::kKept;
        return report_failure(&rec.line, CommitResult::kBeingEdited, 0, edit_pending_line(), quoted);
    }
    if (r == CommitResult::kOk) r = t.lock(quiet, &rec);
    if (r == CommitResult::kCannotOpen) r = CommitResult::kOk;  // a leftover journal of a file we may not write stays
    describe(rec, quoted);
    if (call.report != nullptr && r != CommitResult::kOk) *call.report = rec.line;
    return r;
}

CommitResult recover_fd(int fd, const char *journal, const EditCall &call, RecoveryReport *report) {
    RecoveryReport local;
    RecoveryReport &rec = report != nullptr ? *report : local;
    rec = RecoveryReport();
    EditTarget t;
    EditCall quiet = call;
    quiet.report = &rec.line;
    CommitResult r = t.open_fd(fd, journal, quiet);
    if (r == CommitResult::kOk) r = t.lock(quiet, &rec);
    describe(rec, t.path());
    if (call.report != nullptr && r != CommitResult::kOk) *call.report = rec.line;
    return r;
}

namespace {

// Whether the file still starts with the header the editor read: another
// program may have changed it since, and its edit is not to be overwritten.
CommitResult check_same_header(const EditTarget &t, const HeaderCommit &commit, const EditCall &call) {
    if (static_cast<int64_t>(t.status().st_size) < commit.old_size) {
        return report_failure(call.report, CommitResult::kBeingEdited, 0,
                              "'%s' was changed by another program since it was read: nothing written", t.path());
    }
    constexpr int64_t kBlock = 1 << 20;
    MemPtr<uint8_t> block(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(kBlock))));
    if (block == nullptr) return no_memory(call);
    for (int64_t done = 0; done < commit.old_size;) {
        int64_t n = commit.old_size - done < kBlock ? commit.old_size - done : kBlock;
        if (sys_pread(t.fd(), block.get(), n, done, n) != n) {
            return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot read '%s'", t.path());
        }
        if (std::memcmp(block.get(), commit.old_header + done, static_cast<size_t>(n)) != 0) {
            return report_failure(call.report, CommitResult::kBeingEdited, 0,
                                  "'%s' was changed by another program since it was read: nothing written",
                                  t.path());
        }
        done += n;
    }
    return CommitResult::kOk;
}

// The file's status as it stands after an in-place write.
CommitResult sync_in_place(const EditTarget &t, const EditCall &call) {
    if (!step_ok(call, EditStep::kSyncInPlace) || !sys_sync(t.fd())) {
        return report_failure(call.report, CommitResult::kNotSynced, errno,
                              "the edit of '%s' is written but could not be synced to the disk", t.path());
    }
    return CommitResult::kOk;
}

}  // namespace

namespace {

// The size bytes at `at` of t's locked file (old, as the caller read them)
// become now.
CommitResult write_same_size(const EditTarget &t, int64_t at, const uint8_t *old, const uint8_t *now, int64_t size,
                             const EditCall &call) {
    // Only the span that changes is written: a title edit touches the
    // objects from the Content Description to the padding, not a picture
    // in front of them or the padding's zeros.
    int64_t first = 0, end = size;
    while (first < size && now[first] == old[first]) ++first;
    if (first == size) return CommitResult::kOk;
    while (now[end - 1] == old[end - 1]) --end;
    if ((at + first) / kSector != (at + end - 1) / kSector) {
        FilePatch patch{at + first, now + first, end - first};
        InPlacePlan plan;
        plan.old_length = plan.new_length = static_cast<int64_t>(t.status().st_size);
        plan.patches = &patch;
        plan.count = 1;
        if (at == 0) {
            plan.known = old;
            plan.known_size = size;
        }
        CommitResult r = t.unchanged(call);
        return r == CommitResult::kOk ? write_in_place(t.in_place(), plan, call) : r;
    }
    // Inside one sector: one write, whole or not at all.
    int64_t n = end - first;
    int64_t written = step_ok(call, EditStep::kWriteInPlace) ? sys_pwrite(t.fd(), now + first, n, at + first) : -1;
    if (written != n) {
        int err = errno;
        // Part of it went: the old bytes back, so that the result holds.
        if (written > 0 && sys_pwrite(t.fd(), old + first, written, at + first) != written) {
            return report_failure(call.report, CommitResult::kNotSynced, err, "cannot write '%s' (partly written)",
                                  t.path());
        }
        return report_failure(call.report, CommitResult::kIoFailed, err, "cannot write '%s'", t.path());
    }
    return sync_in_place(t, call);
}

}  // namespace

CommitResult commit_in_place(const HeaderCommit &commit, const ByteBuf &header, const EditCall &call) {
    EditTarget t;
    CommitResult r = open_target(t, commit.path, commit.fd, commit.journal, call);
    if (r == CommitResult::kOk) r = check_same_header(t, commit, call);
    if (r != CommitResult::kOk) return r;
    if (static_cast<int64_t>(header.size()) != commit.old_size) return CommitResult::kInvalid;
    return write_same_size(t, 0, commit.old_header, header.data(), commit.old_size, call);
}

CommitResult open_stream_target(EditTarget &t, int fd, const EditCall &call) {
    // The journal beside the file's real name, as a path's journal lies.
    char proc[48], real[PATH_MAX];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(proc, real, sizeof real - 1);
    struct stat st, named;
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof real) - 1 || ::fstat(fd, &st) != 0) {
        return report_failure(call.report, CommitResult::kInvalid, errno,
                              "the file of descriptor %d has no name to put its journal beside", fd);
    }
    real[n] = 0;
    if (real[0] != '/' || ::stat(real, &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
        return report_failure(call.report, CommitResult::kBeingEdited, 0,
                              "the file of descriptor %d was removed or replaced by another program: nothing written",
                              fd);
    }
    ByteBuf dir, base, journal;
    if (!split_path(real, dir, base) || !journal_beside(reinterpret_cast<const char *>(dir.data()), st, journal)) {
        return no_memory(call);
    }
    CommitResult r = t.open_fd(fd, reinterpret_cast<const char *>(journal.data()), call, real);
    return r != CommitResult::kOk ? r : t.lock(call);
}

CommitResult commit_object(EditTarget &t, const ObjectChange &c, const EditCall &call) {
    CommitResult r = t.unchanged(call);
    if (r != CommitResult::kOk) return r;
    if (c.new_size == c.old_size) return write_same_size(t, c.at, c.old_bytes, c.new_bytes, c.new_size, call);
    const int64_t shift = c.new_size - c.old_size;
    const int64_t length = static_cast<int64_t>(t.status().st_size);
    // After a shrink the file keeps its length, its last bytes as they were.
    const int64_t new_length = length + (shift > 0 ? shift : 0);
    if (!within_size_limit(new_length)) {
        return report_failure(call.report, CommitResult::kIoFailed, EFBIG, "cannot write the new '%s' (%lld bytes)",
                              t.path(), static_cast<long long>(new_length));
    }
    uint8_t size_field[8];
    store_le(size_field, static_cast<uint64_t>(c.header_size + shift), 8);
    // The Header Object's size, then the object (the size field lies before
    // any child).
    const FilePatch patches[2] = {{16, size_field, 8}, {c.at, c.new_bytes, c.new_size}};
    InPlacePlan plan;
    plan.old_length = length;
    plan.new_length = new_length;
    plan.patches = patches;
    plan.count = 2;
    plan.move_from = c.at + c.old_size;
    plan.shift = shift;
    plan.copy_tail = true;
    return write_in_place(t.in_place(), plan, call);
}

bool moves_in_place(const HeaderCommit &commit) {
    if (commit.path == nullptr) return true;
    struct stat st;
    if (::stat(commit.path, &st) != 0) return false;
    return st.st_nlink > 1 || !can_give_owner(st);
}

CommitResult commit_patches(const PatchCommit &patch, const EditCall &call) {
    EditTarget t;
    CommitResult r = open_target(t, patch.path, patch.fd, patch.journal, call);
    if (r != CommitResult::kOk) return r;
    const struct stat &st = t.status();
    if (patch.read_as != nullptr &&
        (patch.read_as->st_dev != st.st_dev || patch.read_as->st_ino != st.st_ino ||
         patch.read_as->st_size != st.st_size || !same_time(*patch.read_as, st))) {
        return report_failure(call.report, CommitResult::kBeingEdited, 0,
                              "'%s' was changed by another program since it was read: nothing written", t.path());
    }
    if (patch.count == 0 && patch.new_length == static_cast<int64_t>(st.st_size)) return CommitResult::kOk;
    InPlacePlan plan;
    plan.old_length = static_cast<int64_t>(st.st_size);
    plan.new_length = patch.new_length;
    plan.patches = patch.patches;
    plan.count = patch.count;
    plan.keep_mtime = patch.keep_mtime;
    return write_in_place(t.in_place(), plan, call);
}

namespace {

// What writes the new file: reads the original (locked, length measured
// under the lock) from src, writes the new file into dst from position 0.
struct NewFileWriter {
    CommitResult (*write)(void *user, xmedia_io_t *src, int64_t length, xmedia_io_t *dst, const EditCall &call);
    void *user;
};

// The unnamed or named temporary file of a moving commit.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() {
        // Closing is all an unnamed file needs to vanish. A named one is also unlinked, unless
        // finish() has renamed it, so every early return of the commit cleans up after itself.
        if (fd_ >= 0) ::close(fd_);
        if (!kept_ && name_.size() != 0) ::unlink(name());
    }

    // In dir, for base: unnamed (O_TMPFILE) where the file system has it,
    // so that a killed process leaves nothing; else .base.asfkit-XXXXXX.
    CommitResult create(const char *dir, const char *base, const EditCall &call) {
        if (!copy_into(dir_, dir) || !copy_into(base_, base)) return no_memory(call);
        if (!step_ok(call, EditStep::kOpenTemp)) {
            return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot create a temporary file in '%s'",
                                  dir);
        }
#ifdef O_TMPFILE
        fd_ = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0 && !linkable()) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) {
            (void)::flock(fd_, LOCK_EX | LOCK_NB);  // held once it is linked: see remove_stale_temps
            return CommitResult::kOk;
        }
#endif
        if (!side_name(dir, base, ".asfkit-XXXXXX", name_)) return no_memory(call);
        fd_ = ::mkstemp(reinterpret_cast<char *>(name_.data()));
        if (fd_ < 0) {
            int err = errno;
            name_.clear();
            return report_failure(call.report, CommitResult::kIoFailed, err, "cannot create a temporary file in '%s'", dir);
        }
        (void)::fcntl(fd_, F_SETFD, FD_CLOEXEC);
        (void)::flock(fd_, LOCK_EX | LOCK_NB);  // in use: see remove_stale_temps
        return CommitResult::kOk;
    }
    int fd() const { return fd_; }
    // Gives an unnamed file its name, closes it, renames it to target.
    CommitResult finish(const char *target, const EditCall &call) {
        if (name_.size() == 0 && !link_name()) {
            return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot create a temporary file in '%s'",
                                  name(dir_));
        }
        int fd = fd_;
        fd_ = -1;
        // A second descriptor keeps the file's lock from the close to the
        // rename, so that no other commit takes it for a killed one's.
        struct Hold {
            int fd;
            ~Hold() {
                if (fd >= 0) ::close(fd);
            }
        } hold{::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
        if (!step_ok(call, EditStep::kCloseTemp) || ::close(fd) != 0) {
            return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot write the temporary file '%s'",
                                  name());
        }
        if (!step_ok(call, EditStep::kRename) || ::rename(name(), target) != 0) {
            return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot rename '%s' to '%s'", name(),
                                  target);
        }
        kept_ = true;
        return CommitResult::kOk;
    }

private:
    static const char *name(const ByteBuf &b) { return reinterpret_cast<const char *>(b.data()); }
    const char *name() const { return name(name_); }
    void proc_name(char *out, size_t n) const { std::snprintf(out, n, "/proc/self/fd/%d", fd_); }
    // An unnamed file is given a name through /proc (linkat with
    // AT_EMPTY_PATH needs a privilege); without /proc it is not used.
    bool linkable() const {
        char proc[48];
        proc_name(proc, sizeof proc);
        return ::access(proc, F_OK) == 0;
    }
    // On success name_ holds the new name. On failure it is empty and errno is set, because
    // finish() reports errno.
    bool link_name() {
        char proc[48];
        proc_name(proc, sizeof proc);
        static const char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // The process number fills the upper half, so two processes starting in the same
        // nanosecond still try different names. The names need only be unlikely to collide; linkat
        // decides whether one is free.
        uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32);
        for (int tries = 0; tries < 100; ++tries) {
            // The prefix takes 8 bytes and the random characters go to positions 8 to 13; the rest
            // of the array is zero and ends the string.
            char suffix[16] = ".asfkit-";
            for (int i = 0; i < 6; ++i) {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                // The upper bits are used because the low bits of such a generator repeat after
                // short periods. The size less one is 62, which leaves out the string's
                // terminating zero.
                suffix[8 + i] = kDigits[(seed >> 33) % (sizeof kDigits - 1)];
            }
            if (!side_name(name(dir_), name(base_), suffix, name_)) {
                // finish() reports errno, which a failed buffer need not have set.
                errno = ENOMEM;
                return false;
            }
            // The entry in /proc is a symbolic link, and the flag makes linkat link the open file
            // behind it. Unlike rename, linkat refuses a name that exists, so nobody's file is
            // overwritten.
            if (::linkat(AT_FDCWD, proc, AT_FDCWD, name(), AT_SYMLINK_FOLLOW) == 0) return true;
            int err = errno;
            // Cleared on each failure: after EEXIST the name belongs to another file, which the
            // destructor would otherwise unlink.
            name_.clear();
            // Only a taken name is worth another try; other errors would come back with any name.
            if (err != EEXIST) {
                errno = err;
                return false;
            }
        }
        errno = EEXIST;
        return false;
    }

    ByteBuf dir_, base_, name_;
    int fd_ = -1;
    // Set once the rename has succeeded; from then on the destructor leaves the name alone.
    bool kept_ = false;
};

// The new file beside dest, written by writer, synced, given the original's
// attributes, then renamed over dest once the original is seen unchanged.
CommitResult write_and_rename(const EditTarget &t, const char *dest, const NewFileWriter &writer, const EditCall &call) {
    ByteBuf dir, base;
    if (!split_path(dest, dir, base)) return no_memory(call);
    const char *dir_name = reinterpret_cast<const char *>(dir.data());
    TempFile temp;
    CommitResult r = temp.create(dir_name, reinterpret_cast<const char *>(base.data()), call);
    if (r != CommitResult::kOk) return r;
    // The commit's own streams take no readers' lock: it holds the editors'.
    xmedia_io_t *src = buffered_open(t.fd(), false, 0, kReadAhead);
    xmedia_io_t *dst = buffered_open(temp.fd(), false, 0, kReadAhead);
    if (src == nullptr || dst == nullptr) r = no_memory(call);
    else r = writer.write(writer.user, src, static_cast<int64_t>(t.status().st_size), dst, call);
    asf_fd_io_close(dst);
    asf_fd_io_close(src);
    if (r != CommitResult::kOk) return r;
    // After the data: a write by another user than root clears the set-id bits.
    if (!keep_attributes(t.fd(), t.status(), temp.fd())) {
        return report_failure(call.report, CommitResult::kIoFailed, errno,
                              "cannot give the new file the attributes of '%s'", t.path());
    }
    if (!step_ok(call, EditStep::kSyncTemp) || !sys_sync(temp.fd())) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot sync the temporary file in '%s'",
                              dir_name);
    }
    r = t.unchanged(call);
    if (r == CommitResult::kOk) r = temp.finish(dest, call);
    if (r != CommitResult::kOk) return r;
    if (!sync_parent_dir(dest)) {
        return report_failure(call.report, CommitResult::kNotSynced, errno,
                              "'%s' is written, but its directory could not be synced to the disk", dest);
    }
    return CommitResult::kOk;
}

bool write_all(xmedia_io_t *io, const uint8_t *p, int64_t n, const EditCall &call) {
    while (n > 0) {
        // xmedia_io_write takes an int length, so a 64-bit size is split into pieces of at most
        // kMoveBlock. An n of 0 writes nothing and succeeds.
        int part = n < kMoveBlock ? static_cast<int>(n) : static_cast<int>(kMoveBlock);
        // A short write counts as a failure, and the hook is asked before each piece, not once per
        // call.
        if (!step_ok(call, EditStep::kWriteTemp) || xmedia_io_write(io, p, part) != part) return false;
        p += part;
        n -= part;
    }
    return true;
}

// The tag editor's new file: the header, then everything behind the old one.
struct HeaderAndRest {
    const ByteBuf *header;
    // Where the part to keep begins in the original.
    int64_t old_size;
    const char *path;
};

CommitResult write_header_and_rest(void *user, xmedia_io_t *src, int64_t length, xmedia_io_t *dst, const EditCall &call) {
    auto *job = static_cast<HeaderAndRest *>(user);
    int64_t size = static_cast<int64_t>(job->header->size());
    if (xmedia_io_seek(dst, 0, SEEK_SET) != 0 || !write_all(dst, job->header->data(), size, call)) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot write the new file beside '%s'",
                              job->path);
    }
    MemPtr<uint8_t> block(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(kMoveBlock))));
    if (block == nullptr) return no_memory(call);
    if (xmedia_io_seek(src, job->old_size, SEEK_SET) != job->old_size) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot read '%s'", job->path);
    }
    int64_t total = length - job->old_size;
    for (int64_t done = 0; done < total;) {
        int part = static_cast<int>(total - done < kMoveBlock ? total - done : kMoveBlock);
        if (xmedia_io_read(src, block.get(), part) != part) {
            return report_failure(call.report, CommitResult::kIoFailed, errno != 0 ? errno : EIO, "cannot read '%s'",
                                  job->path);
        }
        if (!write_all(dst, block.get(), part, call)) {
            return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot write the new file beside '%s'",
                                  job->path);
        }
        done += part;
        if (call.progress != nullptr) call.progress(call.user, done, total);
    }
    return CommitResult::kOk;
}

}  // namespace

CommitResult commit_moved(const HeaderCommit &commit, ByteBuf &header, int64_t file_size_at, const EditCall &call) {
    EditTarget t;
    CommitResult r = open_target(t, commit.path, commit.fd, commit.journal, call);
    if (r == CommitResult::kOk) r = check_same_header(t, commit, call);
    if (r != CommitResult::kOk) return r;
    int64_t length = static_cast<int64_t>(t.status().st_size);
    int64_t size = static_cast<int64_t>(header.size());
    // The File Properties' File Size follows the file when it held its length.
    int64_t new_length = length - commit.old_size + size;
    if (file_size_at >= 0 && static_cast<int64_t>(load_le(header.data() + file_size_at, 8)) == length)
        header.patch_le(static_cast<size_t>(file_size_at), static_cast<uint64_t>(new_length), 8);
    if (!within_size_limit(new_length)) {
        return report_failure(call.report, CommitResult::kIoFailed, EFBIG, "cannot write the new '%s' (%lld bytes)",
                              t.path(), static_cast<long long>(new_length));
    }
    if (t.keeps_inode() || !can_give_owner(t.status())) {
        if (size < commit.old_size) return report_failure(call.report, CommitResult::kInvalid, 0, "a shorter header");
        FilePatch whole{0, header.data(), size};
        InPlacePlan plan;
        plan.old_length = length;
        plan.new_length = new_length;
        plan.patches = &whole;
        plan.count = 1;
        plan.move_from = commit.old_size;
        plan.shift = size - commit.old_size;
        plan.known = commit.old_header;
        plan.known_size = commit.old_size;
        r = t.unchanged(call);
        return r == CommitResult::kOk ? write_in_place(t.in_place(), plan, call) : r;
    }
    HeaderAndRest job{&header, commit.old_size, t.path()};
    return write_and_rename(t, t.real_path(), NewFileWriter{write_header_and_rest, &job}, call);
}

namespace {

struct Production {
    CommitProducer produce;
    void *user;
    const char *path;
};

struct TempSink {
    xmedia_io_t *dst;
    const EditCall *call;
    int err = 0;  // the write's errno once one failed
};

int write_to_temp(void *user, const void *data, size_t size) {
    auto *sink = static_cast<TempSink *>(user);
    if (write_all(sink->dst, static_cast<const uint8_t *>(data), static_cast<int64_t>(size), *sink->call)) return 0;
    sink->err = errno != 0 ? errno : EIO;
    return 1;
}

// A producer's failure is its own (the caller keeps its code); only a
// failed write of the new file is the commit's to report.
CommitResult produce_into(void *user, xmedia_io_t *, int64_t, xmedia_io_t *dst, const EditCall &call) {
    auto *p = static_cast<Production *>(user);
    TempSink sink{dst, &call};
    if (p->produce(p->user, write_to_temp, &sink) == 0) return CommitResult::kOk;
    if (sink.err != 0) {
        return report_failure(call.report, CommitResult::kIoFailed, sink.err, "cannot write the new file beside '%s'",
                              p->path);
    }
    return CommitResult::kIoFailed;
}

// Both are needed, as inode numbers are unique only within one device.
bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

CommitResult commit_new_file(const char *target, const char *model, CommitProducer produce, void *user,
                    const EditHooks *hooks, const struct stat *read_as, EditReport *report) {
    EditCall call;
    call.hooks = hooks;
    call.report = report;
    clear_report(report);
    struct stat model_st, target_st;
    bool target_exists = ::stat(target, &target_st) == 0;
    bool replacing = target_exists && ::stat(model, &model_st) == 0 && same_file(model_st, target_st);
    EditTarget t;
    CommitResult r = CommitResult::kOk;
    // Read only, the original's journal is applied beforehand (that needs
    // the right to write it, which is then asked for).
    if (!replacing) r = recover_path(model, call);
    if (r == CommitResult::kOk) r = t.open_path(model, call, replacing);
    if (r == CommitResult::kOk) r = t.lock(call);
    if (r != CommitResult::kOk) return r;
    if (read_as != nullptr && (!same_file(*read_as, t.status()) || read_as->st_size != t.status().st_size ||
                               !same_time(*read_as, t.status()))) {
        return report_failure(call.report, CommitResult::kBeingEdited, 0,
                              "'%s' was changed by another program since it was read: nothing written", model);
    }
    char real[PATH_MAX];
    const char *dest = replacing ? t.real_path() : (::realpath(target, real) != nullptr ? real : target);
    if (!replacing && target_exists) {
        // A file the caller may not write is not replaced behind its back
        // by way of the directory.
        int fd = open_regular(dest, O_RDWR);
        if (fd < 0) return report_failure(call.report, CommitResult::kCannotOpen, errno, "cannot write '%s'", target);
        ::close(fd);
    }
    if (!replacing) {
        // What a killed commit into this name left (the original's lock
        // covers only the original's own temporary files).
        ByteBuf dir, base;
        if (!split_path(dest, dir, base)) return no_memory(call);
        remove_stale_temps(reinterpret_cast<const char *>(dir.data()), reinterpret_cast<const char *>(base.data()));
    }
    Production production{produce, user, t.path()};
    return write_and_rename(t, dest, NewFileWriter{produce_into, &production}, call);
}

}  // namespace asfkit
