// Messages for the user: every failure is one line on standard error that
// starts with "asfkit: " and names the file it concerns.
#ifndef ASFKIT_CLI_DIAGNOSTICS_H
#define ASFKIT_CLI_DIAGNOSTICS_H

#include <cstdarg>
#include <string>

namespace cli {

// A printf-style line formatted whole, however long (a path may exceed any
// fixed buffer, and the reason at its end must not be cut off).
std::string format_line(const char *format, va_list args);

// Prints "asfkit: <message>\n" to standard error and returns code, so that a
// command can `return fail(kExitUsage, "...", ...)`.
int fail(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same line without an exit code: a warning or a detail of a failure.
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cli

#endif
