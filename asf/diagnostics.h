// Diagnostic lines: the fixed lines the library prints while it works
// ("object_size N" during the full header parse, "Index Count: N" when a
// caller's index block is taken). A context sends them to standard output
// or standard error as it always did, or, once its caller has chosen, to the
// caller's function or nowhere (asf_set_diagnostics).
#ifndef ASFKIT_ASF_DIAGNOSTICS_H
#define ASFKIT_ASF_DIAGNOSTICS_H

#include <asfkit/asf.h>

namespace asfkit {

struct DiagnosticsState {
    bool routed;          // false (the zero block): the standard streams
    asf_diagnostic_fn fn; // when routed: the caller's function, null to drop
    void *user;
};

// Where a line goes when the caller has not chosen.
enum class DiagnosticStream { kOut, kErr };

// Formats one line (no line end; at most 639 bytes, which the fixed formats
// never reach: a failed commit's line is the longest) and hands it on.
void diagnostic(asf_context_t *ctx, DiagnosticStream where, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace asfkit

#endif
