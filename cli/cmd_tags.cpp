// asfkit tags: every attribute of the header, in file order.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "asf_file.h"
#include "commands.h"
#include "diagnostics.h"
#include "exit_codes.h"
#include "file_list.h"
#include "json.h"
#include "tag_edit.h"
#include "tag_values.h"
#include "text_output.h"

namespace cli {

// The option names here are compared again as plain strings further down: collect_edits tests them
// one by one and run_tags asks for json. An option added here without a branch in collect_edits is
// passed over there without a message.
const Command kTagsCommand = {
    "tags",
    "Usage: asfkit tags FILE... [--json]\n"
    "       asfkit tags FILE... [--set NAME=VALUE] [--set NAME:TYPE=VALUE]\n"
    "                           [--remove NAME] [--picture IMAGE[:TYPE[:DESCRIPTION]]]\n"
    "                           [--cover IMAGE] [--no-pictures]\n"
    "\n"
    "Lists every attribute of the Content Description, Extended Content\n"
    "Description, Metadata and Metadata Library Objects in file order: name,\n"
    "type (unless unicode), stream and language when set, and the value;\n"
    "a WM/Picture is shown decoded (MIME type, picture type, size,\n"
    "description), a byte array as hex up to 32 bytes.\n"
    "\n"
    "  --json   one JSON object (for several files one object whose \"files\"\n"
    "           array holds one object per file):\n"
    "           {\"file\": ..., \"tags\": [{\"name\", \"type\", \"value\", \"stream\",\n"
    "           \"language\", \"object\"}, ...]}\n"
    "\n"
    "With edit options, rewrites the tags of each FILE (a DIR: each ASF file\n"
    "below it, as listed; the edits in the order given, written at once) and\n"
    "prints nothing; a batch ended by a signal says how far it got. Where the header's padding\n"
    "absorbs the change only the header is rewritten; otherwise the file is\n"
    "written anew beside the original and renamed over it, so that a failure\n"
    "or an interruption leaves the original as it was.\n"
    "  --set NAME=VALUE        replaces every value of NAME (whole file, every\n"
    "                          language) by VALUE; TYPE: unicode (the default),\n"
    "                          bool (true/false), dword, qword, word (decimal),\n"
    "                          bytes (hex), guid\n"
    "                          The names 'info' shows (title, artist or author,\n"
    "                          album, album artist, genre, year, track, disc,\n"
    "                          composer, lyrics, comment, copyright; any case) and\n"
    "                          the attribute names behind them (WM/AlbumTitle,\n"
    "                          Title, ...) set the tag and every copy of it that\n"
    "                          other writers keep (WM/AlbumTitle and album, ...);\n"
    "                          an empty text removes them\n"
    "  --remove NAME           removes every value of NAME (whole file), a\n"
    "                          well-known name with its copies; warns when\n"
    "                          there is none\n"
    "  --picture IMAGE[:TYPE[:DESCRIPTION]]   adds a picture (TYPE 0 to 20; 3, front cover,\n"
    "                          unless given): a JPEG, PNG, GIF, BMP or WebP\n"
    "                          image, its MIME type from its first bytes\n"
    "  --cover IMAGE           replaces the front cover (picture type 3)\n"
    "  --no-pictures           removes every picture\n",
    {{"json", false}, {"set", true}, {"remove", true}, {"picture", true}, {"cover", true}, {"no-pictures", false}},
    1,
    true,
};

namespace {

// A batch of edits killed by Ctrl-C, a hang-up or a kill says how far it
// got: the line for the file under way is made before its edit starts, in
// the buffer the handler does not read, then made the one it reads.
char g_batch_note[2][PATH_MAX + 256];
// Bytes in use in each note buffer. The notes carry no terminating NUL, so the handler depends on
// this length; while it is still 0, before the first at(), the handler writes no bytes.
size_t g_batch_note_length[2];
// Index of the buffer the handler reads. A store to a sig_atomic_t cannot be split by a signal, so
// the handler finds either the old note or the new one.
volatile sig_atomic_t g_batch_note_at = 0;
const int kBatchSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Keeps to write, signal and raise, which POSIX permits in a handler; formatting the text here
// could deadlock in the allocator or in stdio. Restoring the default action and raising the signal
// again makes the process die by that signal, so a calling shell sees an interruption and not an
// ordinary exit code.
void say_how_far(int sig) {
    int at = g_batch_note_at;
    ssize_t n = ::write(STDERR_FILENO, g_batch_note[at], g_batch_note_length[at]);
    (void)n;
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered once this handler returns
}

// Keeps the handler installed for as long as the object lives and puts the earlier dispositions
// back at the end. The handler reads process-wide globals, so two live objects would overwrite
// each other's notes.
class BatchSignals {
public:
    BatchSignals() {
        struct sigaction action = {};
        action.sa_handler = say_how_far;
        sigemptyset(&action.sa_mask);
        // Blocks all three signals while the handler runs, so that a SIGTERM arriving during a
        // SIGINT does not start a second note in the middle of the first.
        for (int s : kBatchSignals) sigaddset(&action.sa_mask, s);
        for (int i = 0; i < 3; ++i) {
            ::sigaction(kBatchSignals[i], nullptr, &old_[i]);
            // A signal that was ignored on entry stays ignored. Under nohup, for instance, SIGHUP
            // is ignored, and catching it here would let a hang-up end the batch.
            if (old_[i].sa_handler != SIG_IGN) ::sigaction(kBatchSignals[i], &action, nullptr);
        }
    }
    ~BatchSignals() {
        for (int i = 0; i < 3; ++i) ::sigaction(kBatchSignals[i], &old_[i], nullptr);
    }
    // A copy's destructor would restore the old dispositions while the batch is still running.
    BatchSignals(const BatchSignals &) = delete;
    BatchSignals &operator=(const BatchSignals &) = delete;

    // File i (from 0) of n, path, is edited next.
    void at(size_t i, size_t n, const std::string &path) {
        // With i = 1 and n = 5 the line says file 2 of 5, 1 before it done and 5 - 1 - 1 = 3 after
        // it untouched.
        std::string line = "asfkit: interrupted during file " + std::to_string(i + 1) + " of " + std::to_string(n) +
                           ", '" + path + "' (its edit is written whole or not at all): the " + std::to_string(i) +
                           " before it are done, the " + std::to_string(n - i - 1) + " after it untouched\n";
        // Flips between 0 and 1, which gives the buffer the handler is not reading; the first call
        // therefore fills buffer 1.
        int next = 1 - g_batch_note_at;
        // Nothing here limits the path to PATH_MAX, so the line is cut to the buffer; a cut line
        // loses its end, the newline included.
        size_t length = std::min(line.size(), sizeof g_batch_note[next]);
        std::memcpy(g_batch_note[next], line.data(), length);
        g_batch_note_length[next] = length;
        // Has to follow the copy and the length: switched earlier, a signal could print
        // half-copied text or use the length of an older note.
        g_batch_note_at = next;
    }

private:
    struct sigaction old_[3];
};

// Decides by the attribute's index in the library's picture list, not by its name or type. The
// index must come from the same context and the same, unedited tag list.
bool is_picture(asf_context_t *ctx, int index) {
    for (int i = 0; i < asf_picture_count(ctx); ++i)
        if (asf_picture_peek(ctx, i)->tag == index) return true;
    return false;
}

// Prints one line per attribute, with notes in brackets only where something differs from a plain
// text value for the whole file. A dword for stream 2 in language en-us, say, gets "NAME (dword,
// stream 2, en-us) = VALUE", a plain unicode one just "NAME = VALUE".
void print_text(asf_context_t *ctx) {
    int n = asf_tag_count(ctx);
    for (int i = 0; i < n; ++i) {
        const asf_tag_t *t = asf_tag_peek(ctx, i);
        if (t == nullptr) continue;
        std::string head = t->name;
        std::string notes;
        auto add = [&notes](const std::string &s) { notes += (notes.empty() ? "" : ", ") + s; };
        if (t->type != ASF_TAG_UNICODE) add(is_picture(ctx, i) ? "picture" : tag_type_name(t->type));
        if (t->stream != 0) add("stream " + std::to_string(t->stream));
        if (t->language != nullptr) add(t->language);
        if (!notes.empty()) head += " (" + notes + ")";
        std::printf("%s = %s\n", escape_controls(head).c_str(), escape_controls(tag_value_text(ctx, i)).c_str());
    }
}

// Unlike the text listing, this writes the stored type even for a picture, and it writes stream
// and language for each attribute, as 0 and null when unset, so that the entries have the same
// keys.
void print_json(Json &json, const AsfFile &file) {
    asf_context_t *ctx = file.ctx();
    json.begin_object();
    json.field("file", file.path());
    json.key("tags").begin_array();
    int n = asf_tag_count(ctx);
    for (int i = 0; i < n; ++i) {
        const asf_tag_t *t = asf_tag_peek(ctx, i);
        if (t == nullptr) continue;
        json.begin_object();
        json.field("name", t->name);
        json.field("type", tag_type_name(t->type));
        json.key("value");
        tag_value_json(json, ctx, i);
        json.field("stream", t->stream);
        json.key("language");
        if (t->language != nullptr) json.value(t->language);
        else json.null();
        json.field("object", tag_object_name(t->object));
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

// Lists one file: as text when json is null, otherwise as one object into the writer, which the
// caller owns and may have an array open in.
int list_one(const std::string &path, Json *json) {
    AsfFile file;
    int rc = file.open(path);
    // A header that does not parse is refused as `info` refuses it: what
    // its tag objects seem to hold may be half of an interrupted edit.
    if (rc == kExitOk) rc = file.parse(HeaderParse::kHeaderOnly);
    if (rc != kExitOk) {
        // The failure takes the file's place in the output, so a "files" array still gets an entry
        // for a file that did not open or parse.
        if (json != nullptr) failure_json(*json, file, rc);
        return rc;
    }
    // A negative count has to be caught here: the loops of both print functions would run zero
    // times and the file would look as if it had no tags.
    if (asf_tag_count(file.ctx()) < 0)
        return fail(kExitInternal, "'%s': the tags cannot be read (out of memory or a read failure)", file.name());
    // A file with exactly the maximum is warned about too, since the count alone cannot tell a
    // full list from a cut one.
    if (asf_tag_count(file.ctx()) >= ASF_TAG_MAX_COUNT) {
        note("warning: '%s': the listing stops at %d attributes, the most the tags are read to; the file may hold more",
             file.name(), ASF_TAG_MAX_COUNT);
    }
    if (json != nullptr) print_json(*json, file);
    else print_text(file.ctx());
    return kExitOk;
}

}  // namespace

// The edit options in the order given; kExitOk or the usage failure.
int collect_edits(const Args &args, std::vector<TagEdit> &edits) {
    // Walks the options as typed because the order matters to the result: --no-pictures followed
    // by --picture is a different edit from the reverse.
    for (const auto &option : args.ordered) {
        TagEdit e{};
        int rc = kExitOk;
        if (option.first == "set") {
            rc = parse_set(option.second, e);
        } else if (option.first == "remove") {
            e = parse_remove(option.second);
        } else if (option.first == "picture") {
            rc = parse_picture(option.second, e);
        } else if (option.first == "cover") {
            rc = parse_cover(option.second, e);
        } else if (option.first == "no-pictures") {
            e.kind = TagEdit::kNoPictures;
        } else {
            // Options that are not edits, such as json, are left to the caller.
            continue;
        }
        // The first bad option ends the collection; edits then holds only those before it and is
        // not to be applied.
        if (rc != kExitOk) return rc;
        edits.push_back(e);
    }
    return kExitOk;
}

int run_tags(const Args &args) {
    std::vector<TagEdit> edits;
    // Runs before any file is opened, so a malformed option leaves the whole batch untouched.
    int rc = collect_edits(args, edits);
    if (rc != kExitOk) return rc;
    if (!edits.empty()) {
        if (args.has("json")) return fail(kExitUsage, "--json lists tags; it does not go with edit options");
        // A directory stands for its ASF files, as for a listing.
        std::vector<std::string> paths = gather_files(args.positional);
        if (paths.empty()) return fail(kExitCannotOpen, "no .asf, .wma or .wmv files in the directories given");
        // Stays empty for a single file, where there is no progress to tell and signals keep their
        // usual effect. Otherwise it lives until this block is left, after the last edit.
        std::optional<BatchSignals> batch;
        if (paths.size() > 1) batch.emplace();
        int result = kExitOk;
        for (size_t i = 0; i < paths.size(); ++i) {
            // Comes before the edit, so that a signal during edit_tags names the file being worked
            // on.
            if (batch) batch->at(i, paths.size(), paths[i]);
            // A failure does not stop the batch; its code is merged into the result and the next
            // file is edited.
            result = combine_exit_codes(result, edit_tags(paths[i], edits));
        }
        return result;
    }
    // Several files (directories give their ASF files): each text listing
    // follows a "file" line, a blank line between them; with --json one
    // object whose "files" array holds one document per file. Every file is
    // listed even when an earlier one fails.
    std::vector<std::string> paths = gather_files(args.positional);
    if (paths.empty()) return fail(kExitCannotOpen, "no .asf, .wma or .wmv files in the directories given");
    bool several = paths.size() > 1;
    std::unique_ptr<Json> json;
    // The null pointer also serves as the sign for text mode, here and in list_one.
    if (args.has("json")) json.reset(new Json(stdout));
    // A single file's document is itself the top-level object; the "files" wrapper appears only
    // for two or more.
    if (json && several) {
        json->begin_object();
        json->key("files").begin_array();
    }
    int result = kExitOk;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (several && !json) std::printf("%sfile %s\n", i == 0 ? "" : "\n", paths[i].c_str());
        result = combine_exit_codes(result, list_one(paths[i], json.get()));
    }
    if (json && several) {
        json->end_array();
        json->end_object();
    }
    return result;
}

}  // namespace cli
