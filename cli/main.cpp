// asfkit: inspect, list, seek and retitle ASF files.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "args.h"
#include "commands.h"
#include "diagnostics.h"
#include "exit_codes.h"

namespace {

struct Entry {
    const cli::Command *command;
    int (*run)(const cli::Args &);
    const char *summary;
};

const Entry kCommands[] = {
    {&cli::kInfoCommand, cli::run_info, "file properties, streams, metadata and index"},
    {&cli::kPacketsCommand, cli::run_packets, "every media object in delivery order"},
    {&cli::kIndexCommand, cli::run_index, "the Simple Index entries"},
    {&cli::kSeekCommand, cli::run_seek, "where a seek to a time leaves the reader"},
    {&cli::kMetaCommand, cli::run_meta, "print or rewrite title, author, copyright, description"},
    {&cli::kCheckCommand, cli::run_check, "read whole files and report every damage"},
    {&cli::kTagsCommand, cli::run_tags, "list (or edit) every tag, pictures decoded"},
    {&cli::kCoverCommand, cli::run_cover, "write the cover picture to a file"},
    {&cli::kRepairCommand, cli::run_repair, "mend cut, damaged, live and unindexed files"},
};

void print_main_usage(std::FILE *out) {
    std::fputs("Usage: asfkit COMMAND FILE [OPTIONS]\n"
               "       asfkit COMMAND --help\n"
               "\n"
               "Commands:\n",
               out);
    for (const Entry &e : kCommands) std::fprintf(out, "  %-9s%s\n", e.command->name, e.summary);
    std::fputs("\n", out);
    std::fputs(cli::kExitCodeHelp, out);
}

const Entry *find_command(const char *name) {
    for (const Entry &e : kCommands) {
        if (std::strcmp(e.command->name, name) == 0) return &e;
    }
    return nullptr;
}

// Output that could not be written (a full disk, a closed pipe) is a
// failure, not a silent success.
int finish(int rc) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const char *why = errno != 0 ? std::strerror(errno) : "write error";
        int code = cli::fail(cli::kExitInternal, "cannot write the output: %s", why);
        if (rc == cli::kExitOk) rc = code;
    }
    return rc;
}

// Started with a standard descriptor closed, the tool would open the ASF
// file as that descriptor, and its listing (or its messages) would be
// written into the file. Each closed one is taken by /dev/null first (open
// returns the lowest free descriptor); a closed standard output is then a
// failure to write the output, reported before any file is opened.
bool standard_output_open() {
    bool out_open = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) out_open = false;
        if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
    }
    return out_open;
}

}  // namespace

int main(int argc, char **argv) {
    // Beyond the file size limit a write fails (EFBIG) instead of ending the
    // tool, which then reports it and leaves no temporary file.
    ::signal(SIGXFSZ, SIG_IGN);
    if (!standard_output_open()) {
        return cli::fail(cli::kExitInternal, "cannot write the output: standard output is closed");
    }
    if (argc < 2) {
        print_main_usage(stderr);
        return cli::kExitUsage;
    }
    const char *name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0) {
        print_main_usage(stdout);
        return finish(cli::kExitOk);
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("asfkit %s\n", ASFKIT_VERSION);
        return finish(cli::kExitOk);
    }
    const Entry *entry = find_command(name);
    if (entry == nullptr) {
        return cli::fail(cli::kExitUsage, "unknown command '%s' (see 'asfkit --help')", name);
    }
    cli::Args args;
    int rc = cli::parse_args(*entry->command, argc, argv, 2, args);
    if (rc != cli::kExitOk) return rc;
    if (args.help) {
        cli::print_usage(*entry->command);
        return finish(cli::kExitOk);
    }
    return finish(entry->run(args));
}
