/*
 * Formats a printf-style message into a stack buffer and passes it to the function set on the
 * context, or to a standard stream until asf_set_diagnostics has been called.
 */
#include "asf/diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "asf/context_state.h"

namespace asfkit {

void diagnostic(asf_context_t *ctx, DiagnosticStream where, const char *format, ...) {
    const DiagnosticsState &d = context_state(ctx)->diagnostics;
    if (d.routed && d.fn == nullptr) return;  // dropped: not even formatted
    char line[640];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (d.routed) {
        // The text lies in this call's stack buffer, so fn must copy what it keeps.
        d.fn(d.user, line);
        return;
    }
    std::FILE *out = where == DiagnosticStream::kOut ? stdout : stderr;
    std::fprintf(out, "%s\n", line);
}

}  // namespace asfkit

extern "C" {

void asf_set_diagnostics(asf_context_t *ctx, asf_diagnostic_fn fn, void *user) {
    asfkit::DiagnosticsState &d = asfkit::context_state(ctx)->diagnostics;
    // Set for a null fn too, which therefore silences the context instead of restoring the
    // standard streams.
    d.routed = true;
    d.fn = fn;
    d.user = user;
}

}  // extern "C"
