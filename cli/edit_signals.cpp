#include "edit_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Set before the handlers are installed, read only by them.
char g_dir[PATH_MAX];
char g_prefix[NAME_MAX + 16];  // ".NAME.asfkit-"
size_t g_prefix_length;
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

// Only system calls: a signal may come inside malloc or stdio.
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
                size_t length = std::strlen(e->d_name);
                if (length == g_prefix_length + 6 && std::memcmp(e->d_name, g_prefix, g_prefix_length) == 0)
                    ::unlinkat(dir, e->d_name, 0);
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
    std::string prefix = "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".asfkit-";
    g_dir[0] = 0;
    g_prefix_length = 0;
    if (dir.size() < sizeof g_dir && prefix.size() < sizeof g_prefix) {
        std::memcpy(g_dir, dir.c_str(), dir.size() + 1);
        std::memcpy(g_prefix, prefix.c_str(), prefix.size() + 1);
        g_prefix_length = prefix.size();
    }
    struct sigaction action = {};
    action.sa_handler = remove_temporary_files;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    for (int i = 0; i < 3; ++i) {
        // A signal the caller ignored (nohup) stays ignored.
        ::sigaction(kSignals[i], nullptr, &old_[i]);
        g_before[i] = old_[i];
        if (old_[i].sa_handler != SIG_IGN && g_prefix_length != 0) ::sigaction(kSignals[i], &action, nullptr);
    }
}

EditSignals::~EditSignals() {
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
}

}  // namespace cli
