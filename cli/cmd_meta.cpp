// asfkit meta: prints the four Content Description strings, or rewrites the
// Content Description Object in place with some of them changed.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "asf_file.h"
#include "commands.h"
#include "content_description.h"
#include "diagnostics.h"
#include "exit_codes.h"
#include "json.h"
#include "text_output.h"

namespace cli {

const Command kMetaCommand = {
    "meta",
    "Usage: asfkit meta FILE [--title T] [--author A] [--copyright C]\n"
    "                        [--description D] [--json]\n"
    "\n"
    "Without options, prints the title, author, copyright and description of\n"
    "the Content Description Object. With options, rewrites that object in\n"
    "place through asf_set_header_object: the given strings change (an empty\n"
    "one removes the string), the others and the rating are kept byte for\n"
    "byte; then the strings are read back from the edited file and printed.\n"
    "The file must already have a Content Description Object: the editor\n"
    "replaces header objects, it does not insert them. The file is changed\n"
    "in place, without a copy: keep one if it matters.\n"
    "\n"
    "  --title T, --author A, --copyright C, --description D   new strings (UTF-8)\n"
    "  --json   one JSON object instead of text\n",
    {{"title", true}, {"author", true}, {"copyright", true}, {"description", true}, {"json", false}},
    1,
};

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// The new strings, encoded as stored; an absent option leaves its string.
struct Changes {
    bool given[4] = {false, false, false, false};
    std::string encoded[4];
    bool any() const { return given[0] || given[1] || given[2] || given[3]; }
};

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
    if (rc != kExitOk) return rc;
    if (json_output) {
        Json json(stdout);
        json.begin_object();
        json.field("file", file.path());
        for (MetaField field : kMetaFields) json.field(meta_name(field), meta_utf8(file.ctx(), field));
        json.end_object();
    } else {
        for (MetaField field : kMetaFields) print_row(meta_name(field), meta_utf8(file.ctx(), field));
    }
    return kExitOk;
}

int report_edit_failure(const AsfFile &file, int result) {
    if (result == ASF_EDIT_MALFORMED || result == ASF_EDIT_OVERRUN) {
        return fail(kExitEditFailed, "'%s': the header walk of the editor failed (result %d); nothing was written",
                    file.name(), result);
    }
    return fail(kExitEditFailed,
                "'%s': rewriting the Content Description Object failed (result %d); if the failure came "
                "after the first write, the file is left partly rewritten",
                file.name(), result);
}

int rewrite(const std::string &path, const Changes &changes) {
    AsfFile file;
    int rc = file.open(path, true);
    // A header that does not parse is not edited: the shift would move
    // bytes of a file whose layout we cannot trust.
    if (rc == kExitOk) rc = file.parse(HeaderParse::kHeaderOnly);
    if (rc != kExitOk) return rc;

    int size = 0;
    std::unique_ptr<void, FreeDeleter> body(asf_get_header_object(file.ctx(), ASF_Content_Description_Object, &size));
    if (body == nullptr) {
        return fail(kExitEditFailed,
                    "'%s' has no Content Description Object in its header; asfkit can replace that object "
                    "but cannot insert one",
                    file.name());
    }
    ContentDescription cd;
    if (size < 0 || !parse_content_description(static_cast<const uint8_t *>(body.get()), static_cast<size_t>(size), cd)) {
        return fail(kExitEditFailed, "'%s': the Content Description Object is damaged (its lengths exceed it)",
                    file.name());
    }
    for (size_t i = 0; i < 4; ++i) {
        if (changes.given[i]) cd.strings[i] = changes.encoded[i];
    }
    std::string new_body = build_content_description(cd);
    int result = asf_set_header_object(file.ctx(), ASF_Content_Description_Object, new_body.data(),
                                       static_cast<int>(new_body.size()));
    if (result != ASF_EDIT_OK) return report_edit_failure(file, result);
    return kExitOk;
}

}  // namespace

int run_meta(const Args &args) {
    Changes changes;
    int rc = collect_changes(args, changes);
    if (rc != kExitOk) return rc;
    const std::string &path = args.positional[0];
    if (changes.any()) {
        rc = rewrite(path, changes);
        if (rc != kExitOk) return rc;
    }
    // Read back through a new context: the editing one holds stale offsets.
    return print_fields(path, args.has("json"));
}

}  // namespace cli
