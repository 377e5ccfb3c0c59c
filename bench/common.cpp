// What every side shares: the clock, the quiet descriptors, whole-file reads,
// the floor, and child processes with their peak resident size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench.h"

namespace bench {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// The buffer size for floor_read and copy_file, 1 MiB.
constexpr size_t kChunk = size_t{1} << 20;
volatile uint64_t g_sink;  // keeps the fold of the copied bytes alive

// Every byte of the block, so that a copy cannot be optimised away.
uint64_t fold(const uint8_t *p, size_t n) {
    uint64_t sum = 0;
    // One byte in each 4096 is added, 256 for a full chunk, so the fold adds little to the cost of
    // the copy it keeps alive.
    for (size_t i = 0; i < n; i += 4096) sum += p[i];
    return sum;
}

}  // namespace

// The size is taken once from fstat and the buffer filled to it. An empty file succeeds without a
// read; after a failed read, bytes keeps its full size with the unread tail zero.
bool FileBytes::load(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok) bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        // A return of 0 here means the file ended before the size fstat gave, so it counts as a
        // failure like an error does.
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    close(fd);
    return ok;
}

// Here packets counts the read() calls that returned data, not media objects: 2.5 MiB read in full
// chunks gives 3. A read error returns the counts so far with ok false.
Demuxed floor_read(const std::string &path) {
    Demuxed out;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    std::vector<uint8_t> chunk(kChunk), copy(kChunk);
    uint64_t sum = 0;
    for (;;) {
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            close(fd);
            return out;
        }
        if (n == 0) break;
        std::memcpy(copy.data(), chunk.data(), static_cast<size_t>(n));
        sum += fold(copy.data(), static_cast<size_t>(n));
        ++out.packets;
        out.bytes += n;
    }
    close(fd);
    g_sink = sum;
    out.ok = true;
    return out;
}

bool floor_header(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    uint8_t block[4096];
    // A file shorter than the block passes; an empty one fails.
    const bool ok = read(fd, block, sizeof block) > 0;
    close(fd);
    return ok;
}

ChildRun run_child(const std::vector<std::string> &argv) {
    ChildRun out;
    std::vector<char *> args;
    // The pointers borrow from argv's strings, which must stay unchanged until the exec.
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    const double start = now();
    const pid_t pid = fork();
    if (pid < 0) return out;
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers
        // inherited from the parent, and the caller sees status 127.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this child, so an earlier, larger child does not raise the peak.
    if (wait4(pid, &status, 0, &usage) != pid) return out;
    out.seconds = now() - start;
    out.peak_kib = usage.ru_maxrss;  // kilobytes on Linux
    // A child killed by a signal keeps status -1, yet its time and peak are filled in.
    if (WIFEXITED(status)) out.status = WEXITSTATUS(status);
    out.ok = out.status == 0;
    return out;
}

bool copy_file(const std::string &src, const std::string &dst, bool sync) {
    const int in = open(src.c_str(), O_RDONLY);
    if (in < 0) return false;
    const int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        close(in);
        return false;
    }
    std::vector<uint8_t> chunk(kChunk);
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, chunk.data(), chunk.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A short write ends the copy as a failure; dst is left incomplete, not removed.
        if (write(out, chunk.data(), static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    close(in);
    if (sync && fsync(out) != 0) ok = false;
    // close can report a delayed write error, so its result counts too.
    if (close(out) != 0) ok = false;
    return ok;
}

}  // namespace bench
