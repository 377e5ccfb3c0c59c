// What the library reports for a file, formatted as the lines of the
// corpus' NAME.expected files, so that a test compares them line by line.
// Header lines come from the context after a header parse; later stages
// (packets, trailer, index) add their own formatters here.
#ifndef ASFKIT_TESTS_CORPUS_REPORT_H
#define ASFKIT_TESTS_CORPUS_REPORT_H

#include <asfkit/asf.h>

#include <string>
#include <vector>

namespace corpus_report {

// "header result=R"
std::string header_line(int result);
// "file preroll=... packets=..."
std::string file_line(asf_context_t *ctx);
// "stream id=... bufsize=...", one per stream, sorted by stream number.
std::vector<std::string> stream_lines(asf_context_t *ctx);
// "meta title|author|copyright|description len= has= text=", in that order;
// the text through the context's converter (create it with
// asf_utf16le_to_utf8).
std::vector<std::string> meta_lines(asf_context_t *ctx);
// file, stream and meta lines in the order of NAME.expected.
std::vector<std::string> header_lines(asf_context_t *ctx);

// UTF-8 text up to its first NUL, backslash and control characters escaped
// as \\ and \xNN.
std::string escape_text(const char *utf8);

}  // namespace corpus_report

#endif
