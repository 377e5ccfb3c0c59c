#include "edit_signals.h"

#include <asfkit/asf_tags.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Set before the handlers are installed, read only by them.
char g_dir[PATH_MAX];
char g_base[NAME_MAX + 1];
// What was installed before, run after the temporary files are gone (a
// batch's handler that says how far it got), else the default.
struct sigaction g_before[3];

struct LinuxDirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Whether the file open as fd is open in this process under another
// descriptor too: the temporary file this edit is writing.
bool ours(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    for (int other = 0; other < 1024; ++other) {
        struct stat o;
        if (other != fd && ::fstat(other, &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino) return true;
    }
    return false;
}

// Only system calls and the library's name rule (string work): a signal
// may come inside malloc or stdio. A temporary file of the edited file
// goes when it is this edit's own, or stale (its writer's lock can be
// taken); one another program holds for the same name stays.
void remove_temporary_files(int sig) {
    int dir = ::open(g_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(8) char buf[8192];
        for (;;) {
            long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                auto *e = reinterpret_cast<LinuxDirent64 *>(buf + at);
                at += e->d_reclen;
                if (asf_tag_leftover(e->d_name, g_base) != ASF_TAG_LEFTOVER_TEMP) continue;
                int fd = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) continue;
                if (ours(fd) || ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(dir, e->d_name, 0);
                ::close(fd);
            }
        }
        ::close(dir);
    }
    for (int i = 0; i < 3; ++i) {
        if (kSignals[i] != sig) continue;
        if (g_before[i].sa_handler == SIG_IGN) ::signal(sig, SIG_DFL);
        else ::sigaction(sig, &g_before[i], nullptr);
    }
    ::raise(sig);  // delivered once this handler returns
}

}  // namespace

EditSignals::EditSignals(const std::string &path) {
    // The temporary file lies beside the file the path names, links followed.
    char real[PATH_MAX];
    std::string target = ::realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    g_dir[0] = 0;
    g_base[0] = 0;
    bool named = dir.size() < sizeof g_dir && base.size() < sizeof g_base;
    if (named) {
        std::memcpy(g_dir, dir.c_str(), dir.size() + 1);
        std::memcpy(g_base, base.c_str(), base.size() + 1);
    }
    struct sigaction action = {};
    action.sa_handler = remove_temporary_files;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    for (int i = 0; i < 3; ++i) {
        // A signal the caller ignored (nohup) stays ignored.
        ::sigaction(kSignals[i], nullptr, &old_[i]);
        g_before[i] = old_[i];
        if (old_[i].sa_handler != SIG_IGN && named) ::sigaction(kSignals[i], &action, nullptr);
    }
}

EditSignals::~EditSignals() {
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
}

}  // namespace cli
