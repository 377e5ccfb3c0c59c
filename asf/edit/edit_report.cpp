// The failure line of an edit (asf/edit/edit_report.h).
#include "asf/edit/edit_report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace asfkit {

// Formats a failure into the caller's fixed buffer, replacing any earlier line, and hands the
// given code back even when the report is null.
void clear_report(EditReport *report) {
    if (report != nullptr) report->text[0] = 0;
}

CommitResult report_failure(EditReport *report, CommitResult code, int err, const char *format, ...) {
    if (report == nullptr) return code;
    int saved = errno;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(report->text, sizeof report->text, format, args);
    va_end(args);
    // vsnprintf returns the length before truncation, so an n of 640 or more means the line was
    // cut and has no room for the reason.
    if (n >= 0 && err != 0 && static_cast<size_t>(n) < sizeof report->text) {
        std::snprintf(report->text + n, sizeof report->text - static_cast<size_t>(n), ": %s", std::strerror(err));
    }
    errno = saved;
    return code;
}

}  // namespace asfkit
