/*
 * Turns the tag options into TagEdit records and applies a list of them to one ASF file with a
 * single commit. The parse functions check names, types, numbers and images first, so a bad
 * argument is refused before edit_tags touches the file. A name the library knows by meaning
 * becomes an edit of every copy of that value; other names stay plain. edit_tags completes an
 * interrupted edit, opens the editor, sends each record through apply and commits at the end; an
 * edit that fails ends the run before the commit.
 */
#include "tag_edit.h"

#include <asfkit/asfkit.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "args.h"
#include "asf_file.h"
#include "diagnostics.h"
#include "edit_signals.h"
#include "exit_codes.h"
#include "tag_values.h"

namespace cli {

namespace {

// The index in kNames is returned as the type itself, so the order must stay that of the ASF_TAG_
// constants and of kMax in parse_set. Names match in lower case only.
int type_of(const std::string &name) {
    static const char *const kNames[] = {"unicode", "bytes", "bool", "dword", "qword", "word", "guid"};
    for (int i = 0; i < 7; ++i)
        if (name == kNames[i]) return i;
    return -1;
}

// Leaves v untouched when c is no hex digit, so callers must test the result before using it.
bool hex_digit(char c, int &v) {
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    return true;
}

// Appends to out, two digits to a byte: "4a0F" adds 0x4a and 0x0f. Empty text succeeds and adds
// nothing; after a failure the bytes before the bad pair remain in out.
bool parse_hex(const std::string &text, std::string &out) {
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi, lo;
        if (!hex_digit(text[i], hi) || !hex_digit(text[i + 1], lo)) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} to the 16 bytes as stored.
bool parse_guid(const std::string &text, std::string &out) {
    std::string hex;
    // Braces and hyphens are dropped wherever they stand, so 32 bare digits are accepted too.
    for (char c : text)
        if (c != '{' && c != '}' && c != '-') hex += c;
    std::string b;
    if (hex.size() != 32 || !parse_hex(hex, b)) return false;
    // The first three fields are stored with their lowest byte first, the last eight bytes as
    // written: 00112233-4455-6677 becomes 33 22 11 00 55 44 77 66.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i : order) out += b[static_cast<size_t>(i)];
    return true;
}

bool starts_with(const std::string &image, size_t at, const char *magic, size_t n) {
    // The length is tested first, so an image shorter than the magic is never read past its end.
    return image.size() >= at + n && std::memcmp(image.data() + at, magic, n) == 0;
}

// The image type from its first bytes; null for none of those players show.
const char *mime_of(const std::string &image) {
    if (starts_with(image, 0, "\xFF\xD8\xFF", 3)) return "image/jpeg";
    if (starts_with(image, 0, "\x89PNG\r\n\x1a\n", 8)) return "image/png";
    if (starts_with(image, 0, "GIF87a", 6) || starts_with(image, 0, "GIF89a", 6)) return "image/gif";
    // Bytes 4 to 7 hold the RIFF size, which differs from file to file and is skipped.
    if (starts_with(image, 0, "RIFF", 4) && starts_with(image, 8, "WEBP", 4)) return "image/webp";
    // "BM", then (after the file header) a known information header size.
    if (starts_with(image, 0, "BM", 2) && image.size() >= 18) {
        // Four bytes, lowest first: 28 00 00 00 in hex gives 40. The upper two are widened to
        // unsigned before the shift, because a byte of 0x80 or more moved up by 24 would not fit
        // an int.
        uint32_t info = static_cast<uint8_t>(image[14]) | static_cast<uint8_t>(image[15]) << 8 |
                        static_cast<uint32_t>(static_cast<uint8_t>(image[16])) << 16 |
                        static_cast<uint32_t>(static_cast<uint8_t>(image[17])) << 24;
        for (uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
            if (info == known) return "image/bmp";
    }
    return nullptr;
}

// Appends to out, so the caller passes an empty string. Returns false when the file cannot be
// opened or a read fails; the callers then take the reason from errno.
bool read_whole(const std::string &path, std::string &out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Wording for results that come without a line from the library. Any code not listed reads as a
// failed write, so callers deal with the busy and journal results before they come here.
const char *result_text(int result) {
    switch (result) {
    case ASF_TAGS_CANNOT_OPEN: return "cannot be opened";
    case ASF_TAGS_MALFORMED: return "its header or a tag object is damaged";
    case ASF_TAGS_INVALID: return "a value does not fit the format";
    case ASF_TAGS_NO_MEMORY: return "out of memory";
    default: return "writing failed";
    }
}

// Reaches show_progress through the commit's user pointer. The name is borrowed from the path,
// which must outlive the commit.
struct Progress {
    const char *name;
    bool shown = false;
};

// Moves of more than 256 MB show how far they are, on a terminal only.
void show_progress(void *user, int64_t done, int64_t total) {
    auto *p = static_cast<Progress *>(user);
    if (total < (256 << 20)) return;
    // The carriage return lets each figure overwrite the last one. The total is at least 256 MiB
    // here, so the division never meets zero: 192 of 256 MiB shows 75%.
    std::fprintf(stderr, "\rasfkit: '%s': rewriting %3d%%", p->name, static_cast<int>(done * 100 / total));
    p->shown = true;
    // Ends the progress line, so that the next message starts on a line of its own.
    if (done == total) std::fputc('\n', stderr);
}

// Removes every value of name of the stream (-1: of every stream), adding
// how many went to *removed.
int remove_counted(asf_tag_editor_t *ed, const char *name, int stream, int *removed) {
    // Counted apart and then added, so a caller can total several removals in one counter.
    int gone = 0;
    int r = asf_tag_editor_remove(ed, name, stream, &gone);
    *removed += gone;
    return r;
}

// *removed counts the values an edit removed or replaced.
int apply(asf_tag_editor_t *ed, const TagEdit &e, int *removed) {
    // The tag only points into e's strings and bytes, so e must stay unchanged while the editor
    // call runs.
    asf_tag_t tag = {};
    tag.name = e.name.c_str();
    tag.type = e.type;
    tag.text = e.text.c_str();
    tag.number = e.number;
    tag.data = reinterpret_cast<const uint8_t *>(e.bytes.data());
    tag.size = static_cast<uint32_t>(e.bytes.size());
    // The three removing kinds add to *removed; the setting and picture kinds leave it alone.
    // edit_tags reads the count only for edits whose removing field is filled.
    switch (e.kind) {
    // Every value of the name for the whole file goes, whatever its
    // language; the new one is placed as a new value is (the Extended
    // Content Description when it can hold it, for the readers that look
    // nowhere else).
    case TagEdit::kSet: return asf_tag_editor_replace_all(ed, &tag);
    // Stream 0 stands for the whole file, so values tied to a single stream stay. The pictures
    // below go from every stream.
    case TagEdit::kRemove: return remove_counted(ed, e.name.c_str(), 0, removed);
    case TagEdit::kNoPictures: return remove_counted(ed, "WM/Picture", -1, removed);
    case TagEdit::kCover:
    case TagEdit::kPicture: {
        asf_picture_t p = {e.picture_type, e.mime.c_str(), e.description.c_str(),
                           reinterpret_cast<const uint8_t *>(e.bytes.data()), static_cast<uint32_t>(e.bytes.size()), 0};
        return e.kind == TagEdit::kCover ? asf_tag_editor_set_cover(ed, &p) : asf_tag_editor_add_picture(ed, &p);
    }
    case TagEdit::kSetEveryCopy: return asf_tag_editor_set_meaning(ed, e.meaning, &tag);
    case TagEdit::kRemoveEveryCopy: {
        // Every attribute that holds this value in the file goes with it,
        // so that no player shows an old copy.
        int gone = 0;
        int r = asf_tag_editor_remove_meaning(ed, e.meaning, &gone);
        *removed += gone;
        return r;
    }
    }
    // Reached only by a kind without a case above; edit_tags reports it as a usage failure.
    return ASF_TAGS_INVALID;
}

// The meaning an edit of `name` changes with all its copies; null for
// other names. WM/Picture itself stays a plain name (--remove WM/Picture
// removes every picture, as --no-pictures does).
const asf_tag_meaning_t *well_known_edit(const std::string &name) {
    int m = asf_tag_meaning_of(name.c_str());
    return m >= 0 && name != "WM/Picture" ? asf_tag_meaning(m) : nullptr;
}

}  // namespace

// Fills out from NAME=VALUE or NAME:TYPE=VALUE. out must come in fresh, since hex and GUID bytes
// are appended to it, and it may be used only after kExitOk: a failure leaves it partly filled.
int parse_set(const std::string &arg, TagEdit &out) {
    out.kind = TagEdit::kSet;
    // The first equals sign splits, so the value may hold more of them: "a=b=c" sets a to "b=c".
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return fail(kExitUsage, "--set '%s': expected NAME=VALUE or NAME:TYPE=VALUE", arg.c_str());
    std::string name = arg.substr(0, eq);
    std::string value = arg.substr(eq + 1);
    out.type = ASF_TAG_UNICODE;
    // The last colon marks the type, so a name may hold colons when a type follows: "a:b:dword=7"
    // sets a:b to 7. Without the type, "a:b=7" is refused because b is no type. A colon at the
    // very end stays part of the name.
    size_t colon = name.rfind(':');
    if (colon != std::string::npos && colon + 1 < name.size()) {
        std::string type = name.substr(colon + 1);
        out.type = type_of(type);
        if (out.type < 0) {
            return fail(kExitUsage, "--set '%s': unknown type '%s' (unicode, bytes, bool, dword, qword, word, guid)",
                        arg.c_str(), type.c_str());
        }
        name.erase(colon);
    }
    out.name = name;
    out.text = value;
    bool ok = true;
    switch (out.type) {
    case ASF_TAG_UNICODE: break;
    case ASF_TAG_BOOL:
        ok = value == "true" || value == "false" || value == "1" || value == "0";
        out.number = value == "true" || value == "1";
        break;
    case ASF_TAG_BYTES: ok = parse_hex(value, out.bytes); break;
    case ASF_TAG_GUID: ok = parse_guid(value, out.bytes); break;
    default: {
        // Indexed by type: dword, qword and word at 3, 4 and 5. The zeros belong to types handled
        // in the cases above. A qword stops at the int64_t maximum because parse_int delivers a
        // signed number. For a word, 65535 passes and 65536 is refused.
        static const uint64_t kMax[] = {0, 0, 0, 0xFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, 0xFFFF};
        int64_t v = 0;
        ok = parse_int(value, 0, static_cast<int64_t>(kMax[out.type]), v);
        out.number = static_cast<uint64_t>(v);
    }
    }
    if (!ok) {
        return fail(kExitUsage,
                    "--set '%s': not a %s value (bool: true/false, numbers: decimal, bytes: hex, guid: "
                    "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})",
                    arg.c_str(), tag_type_name(out.type));
    }
    // Runs after the value check, so a well-known name gets the same type and range tests as any
    // other.
    if (const asf_tag_meaning_t *known = well_known_edit(name)) {
        if (known->meaning == ASF_MEANING_COVER && !value.empty())
            return fail(kExitUsage, "--set '%s': the cover is a picture: --cover IMAGE sets it", arg.c_str());
        // The Content Description holds text only.
        if (out.type != ASF_TAG_UNICODE && known->text_only)
            return fail(kExitUsage, "--set '%s': the %s is text (unicode)", arg.c_str(), known->label);
        // Only an empty text means removal; an empty value of type bytes is still a set, of zero
        // bytes. The name given is then replaced by the library's key, which later messages show.
        out.kind = out.type == ASF_TAG_UNICODE && value.empty() ? TagEdit::kRemoveEveryCopy : TagEdit::kSetEveryCopy;
        out.name = known->key;
        out.meaning = known->meaning;
    } else if (out.type == ASF_TAG_UNICODE && value.empty()) {
        out.kind = TagEdit::kRemove;  // an empty text removes, as for a well-known name
    }
    return kExitOk;
}

TagEdit parse_remove(const std::string &name) {
    TagEdit e{};
    e.kind = TagEdit::kRemove;
    e.name = name;
    // Keeps the name as the user typed it, since e.name may become the library's key below.
    // edit_tags warns about a missing tag only when this is filled; parse_set does not fill it, so
    // an empty --set that finds nothing stays quiet.
    e.removing = name;
    if (const asf_tag_meaning_t *known = well_known_edit(name)) {
        e.kind = TagEdit::kRemoveEveryCopy;
        e.name = known->key;
        e.meaning = known->meaning;
    }
    return e;
}

// Reads PATH, PATH:TYPE or PATH:TYPE:DESCRIPTION. With the path alone, the type and description
// stay as the caller set them. The image is appended to out.bytes, which must be empty on entry.
int parse_picture(const std::string &arg, TagEdit &out) {
    out.kind = TagEdit::kPicture;
    std::string path = arg, rest;
    // The first colon ends the path, so a path that holds a colon cannot be given here;
    // parse_cover takes one.
    size_t colon = arg.find(':');
    if (colon != std::string::npos) {
        path = arg.substr(0, colon);
        rest = arg.substr(colon + 1);
        // Later colons belong to the description: "a.png:3:Front: new" gives type 3 and "Front:
        // new". Without a second colon, substr takes all of rest as the type.
        size_t second = rest.find(':');
        std::string type = rest.substr(0, second);
        if (second != std::string::npos) out.description = rest.substr(second + 1);
        int64_t v = 0;
        if (!parse_int(type, 0, 20, v)) return fail(kExitUsage, "--picture '%s': TYPE must be 0 to 20, the picture types defined (3: front cover)", arg.c_str());
        out.picture_type = static_cast<int>(v);
    }
    if (!read_whole(path, out.bytes)) return fail(kExitCannotOpen, "cannot read '%s': %s", path.c_str(), std::strerror(errno));
    // The content decides, not the file's extension: a PNG named a.jpg is stored as image/png.
    const char *mime = mime_of(out.bytes);
    if (mime == nullptr) return fail(kExitUsage, "'%s' is not a JPEG, PNG, GIF, BMP or WebP image", path.c_str());
    out.mime = mime;
    return kExitOk;
}

int parse_cover(const std::string &path, TagEdit &out) {
    // A path is taken whole here: no :TYPE:DESCRIPTION behind it.
    if (!read_whole(path, out.bytes)) return fail(kExitCannotOpen, "cannot read '%s': %s", path.c_str(), std::strerror(errno));
    const char *mime = mime_of(out.bytes);
    if (mime == nullptr) return fail(kExitUsage, "'%s' is not a JPEG, PNG, GIF, BMP or WebP image", path.c_str());
    out.kind = TagEdit::kCover;
    // The front cover, as in the message of parse_picture.
    out.picture_type = 3;
    out.mime = mime;
    return kExitOk;
}

namespace {

// fail(), with the line kept for the caller's JSON failure record.
int failed(std::string *failure, int code, const char *format, ...) __attribute__((format(printf, 3, 4)));
int failed(std::string *failure, int code, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = format_line(format, args);
    va_end(args);
    if (failure != nullptr) *failure = line;
    // The finished line goes through "%s", so a percent sign in a path is not read as a format.
    return fail(code, "%s", line.c_str());
}

}  // namespace

// Applies the edits in their order and returns an exit code. failure may be null; otherwise it
// receives the line of the failure that ended the run. Warnings do not go into it and do not
// change the exit code.
int edit_tags(const std::string &path, const std::vector<TagEdit> &edits, std::string *failure) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return failed(failure, kExitCannotOpen, "cannot open '%s': %s", path.c_str(), std::strerror(errno));
    // A directory, pipe or device is turned away before the recovery or the editor gets to see it.
    if (!S_ISREG(st.st_mode)) return failed(failure, kExitCannotOpen, "cannot open '%s': not a regular file", path.c_str());
    // An interrupted edit is completed first, or the library's line says why not.
    asf_tag_recovery_t found;
    // Only a busy file or a failed recovery stops here. Any other result goes on to the open,
    // which reports a file it cannot use.
    int recovered = asf_tag_recover_report(path.c_str(), &found);
    if (recovered == ASF_TAGS_BUSY) return failed(failure, kExitBusy, "%s; nothing written", found.message);
    if (recovered == ASF_TAGS_IO_FAILED) return failed(failure, kExitEditFailed, "%s", found.message);
    int result = ASF_TAGS_OK;
    // Cleared so that a value left by an earlier call is not reported as the reason for a failed
    // open.
    errno = 0;
    asf_tag_editor_t *ed = asf_tag_editor_open(path.c_str(), &result);
    if (ed == nullptr) {
        // Saved at once, because later calls may change errno; EIO stands in when the open set
        // none.
        int err = errno != 0 ? errno : EIO;
        if (result == ASF_TAGS_CANNOT_OPEN) return failed(failure, kExitCannotOpen, "cannot open '%s': %s", path.c_str(), std::strerror(err));
        if (result == ASF_TAGS_BUSY) {
            return failed(failure, kExitBusy, "'%s' is being edited by another program; nothing written", path.c_str());
        }
        if (result == ASF_TAGS_IO_FAILED) {
            return failed(failure, kExitEditFailed, "'%s': cannot complete an interrupted edit from its journal: %s",
                        path.c_str(), std::strerror(err));
        }
        // The editor's two catch-alls told apart: a file that is not ASF
        // from a damaged header, the attribute cap from memory.
        AsfFile probe(true);
        // Opened only to choose the message and the exit code; the edit has already failed at this
        // point.
        int opened = probe.open(path);
        if (result == ASF_TAGS_MALFORMED && opened == kExitNotAsf) return failed(failure, kExitNotAsf, "%s", probe.error().c_str());
        if (result == ASF_TAGS_NO_MEMORY && opened == kExitOk && asf_tag_count(probe.ctx()) >= ASF_TAG_MAX_COUNT) {
            return failed(failure, kExitEditFailed,
                          "'%s' holds more than %d attributes, the most an edit holds: nothing written", path.c_str(),
                          ASF_TAG_MAX_COUNT);
        }
        return failed(failure, result == ASF_TAGS_MALFORMED ? kExitBadHeader : kExitInternal, "'%s': cannot edit its tags: %s",
                    path.c_str(), result_text(result));
    }
    for (const TagEdit &e : edits) {
        // Counted afresh for each edit, so the warning below speaks of this edit alone.
        int removed = 0;
        result = apply(ed, e, &removed);
        if (result == ASF_TAGS_OK && !e.removing.empty() && removed == 0)
            note("warning: '%s' holds no tag '%s' to remove", path.c_str(), e.removing.c_str());
        // The first failing edit gives up the whole list, including those already applied to the
        // editor. A value the format cannot hold is the user's to correct and counts as a usage
        // failure; other results count as internal.
        if (result != ASF_TAGS_OK) {
            asf_tag_editor_close(ed);
            // Picture edits can carry no name, so the message names the attribute that holds
            // pictures.
            return failed(failure, result == ASF_TAGS_INVALID ? kExitUsage : kExitInternal, "'%s': cannot edit '%s': %s",
                        path.c_str(), e.name.empty() ? "WM/Picture" : e.name.c_str(), result_text(result));
        }
    }
    Progress progress{path.c_str()};
    {
        // The block limits the guard's life to the commit: it is gone before any result is
        // reported.
        EditSignals cleanup(path);
        // Progress rewrites its line with carriage returns, so it is asked for only when standard
        // error is a terminal, not when it goes to a log.
        result = asf_tag_editor_commit(ed, ::isatty(2) ? show_progress : nullptr, &progress);
    }
    // Copied before the close, as the editor can no longer be asked after it.
    std::string why = asf_tag_editor_error(ed);
    asf_tag_editor_close(ed);
    // Remembers whether the library gave a line of its own, since why is filled in either case
    // after the next step.
    bool said = !why.empty();
    if (why.empty()) why = result_text(result);
    // An edit the disk did not confirm has its own exit code, because the file may already hold
    // the change; a script must not take it for a file left as it was.
    switch (result) {
    case ASF_TAGS_OK: return kExitOk;
    case ASF_TAGS_BUSY: return failed(failure, kExitBusy, "%s", why.c_str());
    case ASF_TAGS_NOT_SYNCED:
        // The library's line says what the file holds: the edit written but
        // not confirmed, or kept in the file's mark and journal for the next
        // open to complete.
        if (!said) {
            return failed(failure, kExitNotSynced, "%s; the edit is written, but the disk did not confirm it", why.c_str());
        }
        return failed(failure, kExitNotSynced, "%s", why.c_str());
    default: return failed(failure, kExitEditFailed, "%s; the edit was not written, the file is as it was", why.c_str());
    }
}

}  // namespace cli
