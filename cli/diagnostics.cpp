/*
 * Produces the tool's one-line messages. fail and note gather their variable arguments and pass
 * them to vprint, which writes straight to standard error, while format_line returns the text as a
 * string instead.
 */
#include "diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "exit_codes.h"

namespace cli {

const char kExitCodeHelp[] =
    "Exit codes:\n"
    "  0  success\n"
    "  1  internal failure (out of memory, output not written)\n"
    "  2  usage: unknown command or option, bad argument\n"
    "  3  the file cannot be opened (missing, unreadable, not a regular file)\n"
    "  4  the file is not an ASF file\n"
    "  5  the ASF header does not parse\n"
    "  6  damage: data packets lost or passed over, the data or index cut short,\n"
    "     header counts that disagree with the file (the messages say where)\n"
    "  7  meta, tags, repair: the edit was not written (the file is as it was)\n"
    "  8  seek: no media object found near the time\n"
    "  9  cover: the file holds no picture\n"
    "  10 meta, tags, repair: the file is being edited by another program (nothing written)\n"
    "  11 meta, tags, repair: the edit is written but was not confirmed on the disk\n"
    "  12 repair: repaired (or --dry-run: would repair); check reads it clean\n"
    "  13 repair: repaired as far as it goes, a loss remains that cannot be mended\n"
    "Over several files the most serious code any file got; 4 (not ASF) only\n"
    "when no file got another.\n";

std::string format_line(const char *format, va_list args) {
    va_list again;
    // The measuring pass below uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    // A negative n (a formatting error) yields an empty line, as zero does.
    std::string line(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // For "abc", n is 3 and the limit 4: the terminating NUL lands on the string's own.
    if (n > 0) std::vsnprintf(&line[0], line.size() + 1, format, again);
    va_end(again);
    return line;
}

namespace {

void vprint(const char *format, va_list args) {
    // Flushed first so that earlier buffered output precedes the message when both streams share a
    // destination.
    std::fflush(stdout);
    std::fputs("asfkit: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

}  // namespace

int fail(int code, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
    return code;
}

void note(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

}  // namespace cli
