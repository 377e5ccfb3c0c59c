// asfkit meta: prints the four Content Description strings, or changes some
// of them, with every copy of the same value, through the tag editor.
#include <asfkit/asf.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "asf_file.h"
#include "commands.h"
#include "diagnostics.h"
#include "exit_codes.h"
#include "json.h"
#include "tag_edit.h"
#include "text_output.h"

namespace cli {

// Shows or changes the four Content Description strings of one file. run_meta first turns the
// options into a Changes record, so a string that cannot be encoded ends the run before the file
// is opened. When an option was given, rewrite hands the edits to the tag editor in one call;
// print_fields then opens the file afresh and prints what it now holds. Index i means the same
// string in kMetaFields, in Changes and in the key table of rewrite, so these must stay in step.
const Command kMetaCommand = {
    "meta",
    "Usage: asfkit meta FILE [--title T] [--author A] [--copyright C]\n"
    "                        [--description D] [--json]\n"
    "\n"
    "Without options, prints the title, author, copyright and description of\n"
    "the Content Description Object. With options, the given strings change\n"
    "(an empty one removes the string) in the Content Description Object,\n"
    "made when the file has none, and so does every other attribute that\n"
    "holds the same value (title: title, WM/Title; author: author, artist,\n"
    "WM/Author; copyright: copyright, WM/Copyright; description: description,\n"
    "comment, WM/Description), so that every player reads the new value; the\n"
    "other strings and the rating are kept byte for byte. Then the strings are\n"
    "read back from the edited file and printed. The edit is written as\n"
    "'asfkit tags --set' writes it: in place when the header's padding\n"
    "absorbs it, else through a new copy renamed over the file, which is\n"
    "never left half written.\n"
    "\n"
    "  --title T, --author A, --copyright C, --description D   new strings (UTF-8)\n"
    "  --json   one JSON object instead of text\n",
    {{"title", true}, {"author", true}, {"copyright", true}, {"description", true}, {"json", false}},
    1,
};

namespace {

// A Content Description string's largest byte length: its 16-bit length field.
constexpr size_t kMaxStringBytes = 0xFFFF;

// UTF-8 text as a stored string: UTF-16LE with a NUL character at the end,
// as writers store them; "" stays empty (the field is then absent). False
// when text is not valid UTF-8 or too long for its length field.
bool encode_string(const std::string &utf8, std::string &out) {
    out.clear();
    if (utf8.empty()) return true;
    out.resize(2 * utf8.size() + 2);
    size_t bytes = 0;
    if (asf_utf8_to_utf16le(utf8.data(), utf8.size(), &out[0], &bytes) != 0) return false;
    out.resize(bytes);
    out.append(2, '\0');
    return out.size() <= kMaxStringBytes;
}

// The new strings, encoded as stored; an absent option leaves its string.
struct Changes {
    bool given[4] = {false, false, false, false};
    std::string encoded[4];
    bool any() const { return given[0] || given[1] || given[2] || given[3]; }
};

// Walks kMetaFields and stops with a usage error at the first string that encode_string refuses.
// Since run_meta calls this before rewrite, one bad option among several leaves the file unedited.
int collect_changes(const Args &args, Changes &changes) {
    for (size_t i = 0; i < 4; ++i) {
        const char *name = meta_name(kMetaFields[i]);
        if (!args.has(name)) continue;
        if (!encode_string(args.value(name), changes.encoded[i])) {
            return fail(kExitUsage, "--%s: not valid UTF-8, or longer than %zu bytes in UTF-16", name,
                        kMaxStringBytes - 2);
        }
        changes.given[i] = true;
    }
    return kExitOk;
}

int print_fields(const std::string &path, bool json_output) {
    AsfFile file;
    int rc = file.open(path);
    if (rc == kExitOk) rc = file.parse(HeaderParse::kHeaderOnly);
    if (rc != kExitOk) return json_output ? failure_document(file, rc) : rc;
    if (json_output) {
        Json json(stdout);
        json.begin_object();
        json.field("file", file.path());
        for (MetaField field : kMetaFields) {
            json.key(meta_name(field));
            // JSON asks meta_present first, so a string the file does not have comes out as null
            // and cannot be mistaken for a text value.
            if (meta_present(file.ctx(), field)) {
                json.value(meta_utf8(file.ctx(), field));
            } else {
                json.null();
            }
        }
        json.end_object();
    } else {
        for (MetaField field : kMetaFields) print_row(meta_name(field), meta_utf8(file.ctx(), field));
    }
    return kExitOk;
}

// The {file, exit_code, error} record of an edit that failed, as for a file
// that cannot be read.
int edit_failure_document(const std::string &path, int code, const std::string &error) {
    Json json(stdout);
    json.begin_object();
    json.field("file", path);
    json.field("exit_code", code);
    json.field("error", error);
    json.end_object();
    return code;
}

int rewrite(const std::string &path, const Args &args, const Changes &changes, std::string *failure) {
    static const int kMeanings[4] = {ASF_MEANING_TITLE, ASF_MEANING_ARTIST, ASF_MEANING_COPYRIGHT, ASF_MEANING_COMMENT};
    std::vector<TagEdit> edits;
    for (size_t i = 0; i < 4; ++i) {
        if (!changes.given[i]) continue;
        TagEdit e{};
        const std::string &text = args.value(meta_name(kMetaFields[i]));
        e.kind = text.empty() ? TagEdit::kRemoveEveryCopy : TagEdit::kSetEveryCopy;
        e.meaning = kMeanings[i];
        e.name = asf_tag_meaning(e.meaning)->key;
        e.type = ASF_TAG_UNICODE;
        e.text = text;
        edits.push_back(e);
    }
    return edit_tags(path, edits, failure);
}

}  // namespace

int run_meta(const Args &args) {
    Changes changes;
    int rc = collect_changes(args, changes);
    if (rc != kExitOk) return rc;
    const std::string &path = args.positional[0];
    if (changes.any()) {
        std::string failure;
        rc = rewrite(path, args, changes, &failure);
        // A failed edit returns here without calling print_fields, so with --json standard output
        // holds one document, the error record, and not a second one with the unchanged strings.
        if (rc != kExitOk) return args.has("json") ? edit_failure_document(path, rc, failure) : rc;
    }
    // Read back through a new context: the editing one holds stale offsets.
    return print_fields(path, args.has("json"));
}

}  // namespace cli
