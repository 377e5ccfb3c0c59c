// What the library reports for a file, formatted as the lines of the
// corpus' NAME.expected files, so that a test compares them line by line.
// Header lines come from the context after a header parse, trailer lines
// from what asf_parseheader printed, packet and index lines from the reader
// and the index queries.
#ifndef ASFKIT_TESTS_CORPUS_REPORT_H
#define ASFKIT_TESTS_CORPUS_REPORT_H

#include <asfkit/asf.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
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

// What fn wrote to a standard stream (stdout, stderr), such as the
// "object_size N" lines of asf_parseheader's walk behind the Data Object.
std::string capture_output(FILE *stream, const std::function<void()> &fn);
std::string capture_stdout(const std::function<void()> &fn);
// "trailer object_size=N" for each "object_size N" line of that output.
std::vector<std::string> trailer_lines(const std::string &captured);

// "packet STREAM PTS SIZE KEY CRC32" for one delivered object.
std::string packet_line(xmedia_packet_t *pkt, asf_context_t *ctx);
// "ext ROW LEN CRC32" for each extension system row 57..62 the object holds.
std::vector<std::string> ext_lines(xmedia_packet_t *pkt, asf_context_t *ctx);
// The asf_parse loop to its end: packet and ext lines, then
// "end result=R packets=N errors=N". Stops after max_calls calls.
std::vector<std::string> demux_lines(asf_context_t *ctx, long max_calls = 10000000);
// "index count=N printed=N packets=P0,P1,..." from asf_indexobject_count and
// asf_printindex ("-" when nothing is printed).
std::string index_line(asf_context_t *ctx);

// CRC-32 with the zlib/IEEE polynomial.
uint32_t crc32(const uint8_t *data, size_t size);

// UTF-8 text up to its first NUL, backslash and control characters escaped
// as \\ and \xNN.
std::string escape_text(const char *utf8);

}  // namespace corpus_report

#endif
