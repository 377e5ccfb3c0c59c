#include "stdout_diversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace cli {

StdoutDiversion::StdoutDiversion() {
    // Our own pending output goes out before the descriptor changes.
    std::fflush(stdout);
    int sink = ::open("/dev/null", O_WRONLY);
    if (sink < 0) return;
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ < 0 || ::dup2(sink, STDOUT_FILENO) < 0) {
        if (saved_ >= 0) ::close(saved_);
        saved_ = -1;
    }
    ::close(sink);
}

StdoutDiversion::~StdoutDiversion() {
    if (saved_ < 0) return;
    // What the library left in the stdio buffer is flushed into the sink.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}

}  // namespace cli
