// Sends standard output to /dev/null for the life of the object: sweeps and
// crafted-file tests run the full header parse many times, and its
// "object_size N" lines would fill the test log.
#ifndef ASFKIT_TESTS_QUIET_STDOUT_H
#define ASFKIT_TESTS_QUIET_STDOUT_H

#include <unistd.h>

#include <cstdio>

namespace testing_io {

class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(fileno(stdout));
        FILE *null = std::fopen("/dev/null", "w");
        dup2(fileno(null), fileno(stdout));
        std::fclose(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, fileno(stdout));
        close(saved_);
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int saved_;
};

}  // namespace testing_io

#endif
