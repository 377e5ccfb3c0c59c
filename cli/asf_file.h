// One ASF file opened through the library: the POSIX byte stream and a
// demuxer context over it, released together. Every step reports its own
// failure with a message and the matching exit code.
#ifndef ASFKIT_CLI_ASF_FILE_H
#define ASFKIT_CLI_ASF_FILE_H

#include <asfkit/asfkit.h>

#include <cstdint>
#include <string>

#include "json.h"

namespace cli {

enum class HeaderParse {
    kHeaderOnly,  // asf_parseheader_only: header and the Data Object's fixed header
    kWithIndex,   // asf_parseheader: also the Simple Index behind the data
};

class AsfFile {
public:
    // A quiet file keeps its failure message (error()) instead of printing
    // it, for a command that reports many files in its own layout.
    explicit AsfFile(bool quiet = false) : quiet_(quiet) {}
    ~AsfFile();
    AsfFile(const AsfFile &) = delete;
    AsfFile &operator=(const AsfFile &) = delete;

    // Opens a regular file (read-only, or read-write for editing), creates
    // the context with the library's UTF-16LE converter and checks for the
    // Header Object. kExitOk or the failure's exit code.
    int open(const std::string &path, bool writable = false);
    // Parses the header; kExitOk or kExitBadHeader.
    int parse(HeaderParse how);

    asf_context_t *ctx() const { return ctx_; }
    xmedia_io_t *io() const { return io_; }
    const std::string &path() const { return path_; }
    const char *name() const { return path_.c_str(); }
    // Current position of the byte stream, -1 when unknown.
    int64_t position() const;
    // The file's length when it was opened.
    int64_t size() const { return size_; }
    // The message of the last failure of open or parse, without the
    // "asfkit: " prefix; "" when none.
    const std::string &error() const { return error_; }

private:
    void close();
    int failed(int code, const char *format, ...) __attribute__((format(printf, 3, 4)));

    bool quiet_;
    std::string path_;
    std::string error_;
    int64_t size_ = 0;
    xmedia_io_t *io_ = nullptr;
    asf_context_t *ctx_ = nullptr;
};

// The record of a file that could not be read, {file, exit_code, error}:
// what a --json listing prints instead of the file's document, alone or in
// a "files" array, so that its output stays one JSON document.
void failure_json(Json &json, const AsfFile &file, int code);
// failure_json as the whole document on standard output; returns code.
int failure_document(const AsfFile &file, int code);

// A metadata string of the context as UTF-8 (up to its first NUL), "" when
// absent. Releases what the converter returned.
enum class MetaField { kTitle, kAuthor, kCopyright, kDescription };
std::string meta_utf8(asf_context_t *ctx, MetaField field);
// Whether the header holds the string (a Content Description with a
// non-empty field): its JSON value is null otherwise.
bool meta_present(asf_context_t *ctx, MetaField field);
const char *meta_name(MetaField field);
constexpr MetaField kMetaFields[] = {MetaField::kTitle, MetaField::kAuthor, MetaField::kCopyright,
                                     MetaField::kDescription};

}  // namespace cli

#endif
