#include "asf_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "exit_codes.h"

namespace cli {

AsfFile::~AsfFile() { close(); }

// The context goes first because it was created on top of the I/O handle. Both pointers are
// cleared, so a later open() or the destructor does not release them again.
void AsfFile::close() {
    asf_destroy(ctx_);
    ctx_ = nullptr;
    if (io_ != nullptr) asf_file_io_close(io_);
    io_ = nullptr;
}

// Keeps the message for error() even when quiet, and hands the code back so that callers can
// report and return in one statement.
int AsfFile::failed(int code, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_line(format, args);
    va_end(args);
    error_ = text;
    // The finished text is passed as an argument, not as the format: a file name containing '%'
    // would otherwise be read as a conversion.
    if (!quiet_) note("%s", text.c_str());
    return code;
}

int AsfFile::open(const std::string &path, bool writable) {
    close();
    path_ = path;
    error_.clear();
    // The library reads by seeking; a directory or a pipe would open and
    // then fail in confusing ways, so only regular files are taken.
    struct stat st;
    if (::stat(name(), &st) != 0) {
        return failed(kExitCannotOpen, "cannot open '%s': %s", name(), std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        return failed(kExitCannotOpen, "cannot open '%s': %s", name(), std::strerror(EISDIR));
    }
    if (!S_ISREG(st.st_mode)) {
        return failed(kExitCannotOpen, "cannot open '%s': not a regular file", name());
    }
    // A file in the middle of an edit (an interrupted one, or another
    // program's in-place write): completed first when it is opened for
    // writing, refused by a reader, which never writes. The library says how.
    if (writable) {
        asf_tag_recovery_t found;
        int recovered = asf_tag_recover_report(name(), &found);
        if (recovered == ASF_TAGS_BUSY) return failed(kExitBusy, "%s", found.message);
        if (recovered != ASF_TAGS_OK) return failed(kExitCannotOpen, "%s", found.message);
    } else {
        char pending[700];
        if (asf_tag_edit_pending(name(), pending, sizeof pending) == ASF_TAGS_BUSY) {
            return failed(kExitBusy, "%s", pending);
        }
    }
    if (::stat(name(), &st) != 0) {
        return failed(kExitCannotOpen, "cannot open '%s': %s", name(), std::strerror(errno));
    }
    size_ = static_cast<int64_t>(st.st_size);
    errno = 0;
    io_ = asf_file_io_open(name(), writable ? O_RDWR : O_RDONLY);
    if (io_ == nullptr) {
        int err = errno != 0 ? errno : ENOMEM;
        return failed(kExitCannotOpen, "cannot open '%s': %s", name(), std::strerror(err));
    }
    ctx_ = asf_create(io_, asf_utf16le_to_utf8);
    if (ctx_ == nullptr) return failed(kExitInternal, "'%s': out of memory", name());
    // The library's diagnostic lines (object_size of the full parse) are not
    // the tool's output: dropped, so standard output holds only what we print.
    asf_set_diagnostics(ctx_, nullptr, nullptr);
    if (asf_check(ctx_) != 1) {
        if (st.st_size < 16) {
            return failed(kExitNotAsf, "'%s' is not an ASF file (%lld bytes, too short for a header)",
                          name(), static_cast<long long>(st.st_size));
        }
        return failed(kExitNotAsf, "'%s' is not an ASF file (it does not start with a Header Object)",
                      name());
    }
    return kExitOk;
}

// Needs a successful open(). The header-only branch discards the data size the library reports. On
// failure the file position moves, as the declared size is read back for the message.
int AsfFile::parse(HeaderParse how) {
    int result;
    if (how == HeaderParse::kWithIndex) {
        result = asf_parseheader(ctx_);
    } else {
        int64_t data_size = 0;
        result = asf_parseheader_only(ctx_, &data_size);
    }
    if (result != 0) {
        // The Header Object's size field follows its GUID: a header longer
        // than the file is a file cut inside it.
        int64_t header_size = -1;
        if (xmedia_io_seek(io_, 16, SEEK_SET) == 16) header_size = static_cast<int64_t>(xmedia_io_le64(io_));
        // With a 3000-byte file whose header declares 5000 bytes, the message names both figures.
        // If the seek failed, header_size is still -1 and the general message below is used.
        if (header_size > size_) {
            return failed(kExitBadHeader,
                          "'%s': the ASF header does not parse: the file ends at byte %lld, inside the header "
                          "(%lld bytes declared)",
                          name(), static_cast<long long>(size_), static_cast<long long>(header_size));
        }
        return failed(kExitBadHeader, "'%s': the ASF header does not parse (damaged or truncated)",
                      name());
    }
    return kExitOk;
}

// A seek by zero from the current place moves nothing and returns the offset.
int64_t AsfFile::position() const { return xmedia_io_seek(io_, 0, SEEK_CUR); }

void failure_json(Json &json, const AsfFile &file, int code) {
    json.begin_object();
    json.field("file", file.path());
    json.field("exit_code", code);
    json.field("error", file.error());
    json.end_object();
}

// Writes the error record as the whole output and returns the code unchanged, so a command can end
// with this call.
int failure_document(const AsfFile &file, int code) {
    Json json(stdout);
    failure_json(json, file, code);
    return code;
}

const char *meta_name(MetaField field) {
    switch (field) {
    case MetaField::kTitle: return "title";
    case MetaField::kAuthor: return "author";
    case MetaField::kCopyright: return "copyright";
    case MetaField::kDescription: return "description";
    }
    return "";
}

bool meta_present(asf_context_t *ctx, MetaField field) {
    switch (field) {
    case MetaField::kTitle: return asf_meta_has_title(ctx) != 0;
    case MetaField::kAuthor: return asf_meta_has_author(ctx) != 0;
    case MetaField::kCopyright: return asf_meta_has_copyright(ctx) != 0;
    case MetaField::kDescription: return asf_meta_has_description(ctx) != 0;
    }
    return false;
}

// An absent field and a failed conversion both give an empty string; meta_present() tells whether
// the field exists.
std::string meta_utf8(asf_context_t *ctx, MetaField field) {
    // The _utf8 accessors return the converter's malloc block only for a
    // string that is present; otherwise a static "" that must not be freed.
    int present = 0;
    char *text = nullptr;
    switch (field) {
    case MetaField::kTitle:
        present = asf_meta_has_title(ctx);
        if (present) text = asf_meta_title_utf8(ctx);
        break;
    case MetaField::kAuthor:
        present = asf_meta_has_author(ctx);
        if (present) text = asf_meta_author_utf8(ctx);
        break;
    case MetaField::kCopyright:
        present = asf_meta_has_copyright(ctx);
        if (present) text = asf_meta_copyright_utf8(ctx);
        break;
    case MetaField::kDescription:
        present = asf_meta_has_description(ctx);
        if (present) text = asf_meta_description_utf8(ctx);
        break;
    }
    if (text == nullptr) return std::string();
    // The text is copied before its block is freed, so the caller has nothing to release.
    std::string result(text);
    std::free(text);
    return result;
}

}  // namespace cli
