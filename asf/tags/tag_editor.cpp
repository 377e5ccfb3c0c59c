// The tag editor's C interface: the model (asf/tags/tag_edit_model.h) takes
// the edits, the header builder writes the new header, and the commit
// (asf/edit/commit.h) puts it into the file, in place when the padding
// absorbs the change, else by writing the file anew beside it.
#include "asf/tags/tag_editor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "asf/edit/commit.h"
#include "asf/edit/edit_files.h"
#include "asf/guids.h"
#include "asf/tags/header_builder.h"
#include "asf/tags/tag_edit_model.h"
#include "asf/unicode.h"

namespace asfkit {

// The switch covers the enumerators without a default, so a compiler that warns about unhandled
// ones will point here when CommitResult grows. A value outside them counts as an I/O failure, not
// as success.
int tags_result(CommitResult r) {
    switch (r) {
    case CommitResult::kOk: return ASF_TAGS_OK;
    case CommitResult::kCannotOpen: return ASF_TAGS_CANNOT_OPEN;
    case CommitResult::kNoMemory: return ASF_TAGS_NO_MEMORY;
    case CommitResult::kInvalid: return ASF_TAGS_INVALID;
    case CommitResult::kIoFailed: return ASF_TAGS_IO_FAILED;
    case CommitResult::kBeingEdited: return ASF_TAGS_BUSY;
    case CommitResult::kNotSynced: return ASF_TAGS_NOT_SYNCED;
    }
    return ASF_TAGS_IO_FAILED;
}

// Takes a 32nd of the file, cut to one shift block, and lets fresh_padding overrule it when that
// is larger. A 200 MiB file gives 6.25 MiB against 1 MiB, so the first wins; a 2 MiB file gives 64
// KiB against 256 KiB, so fresh_padding does.
int64_t in_place_padding(int64_t file_size) {
    int64_t pad = file_size / kInPlaceMoveBlocks;
    if (pad > kShiftBlock) pad = kShiftBlock;
    int64_t fresh = fresh_padding(file_size);
    return pad > fresh ? pad : fresh;
}

// The order of the bounds matters: the 4 KiB floor comes last and so overrules the file's own
// size. A file of 2,000 bytes goes from 20 to 2,000 to 4,096; one of 4,500,000 from 45,000 up to
// 262,144; one of 200,000,000 from 2,000,000 down to 1,048,576.
int64_t fresh_padding(int64_t file_size) {
    const int64_t kCover = 256 << 10;
    const int64_t kMost = 1 << 20;
    int64_t pad = file_size / 100;
    int64_t least = file_size < kCover ? file_size : kCover;
    if (pad < least) pad = least;
    if (pad > kMost) pad = kMost;
    return pad < 4096 ? 4096 : pad;
}

// Builds the header without padding first, because its size decides between rewriting the old
// header's bytes and moving the data behind them. After a write the file is loaded again, so a
// later commit starts from what is on disk.
int commit_tag_edits(asf_tag_editor_t *ed, asf_tag_progress_fn progress, void *user, const EditHooks *hooks) {
    if (ed == nullptr) return ASF_TAGS_INVALID;
    // A reload that failed after an earlier commit leaves the editor without a layout, so there is
    // nothing to build a header from.
    if (ed->layout == nullptr) return ASF_TAGS_MALFORMED;
    asfkit::clear_report(&ed->report);
    // Without an edit the file is not touched, yet the line of an earlier failure has already been
    // cleared.
    if (!ed->dirty) return ASF_TAGS_OK;
    ByteBuf header;
    int64_t old_size = ed->layout->header_size;
    // The -1 stands for no Padding Object at all. Zero could not say that, since a Padding Object
    // with an empty body is a valid result below.
    HeaderBuilder bare(*ed, header, -1);
    if (!bare.build()) return ASF_TAGS_INVALID;
    if (!header.ok()) return ASF_TAGS_NO_MEMORY;
    int64_t bare_size = static_cast<int64_t>(header.size());
    // Exactly one way to the file is passed on: with a descriptor the path is null. The old header
    // and its size go along so that the commit knows which bytes it replaces.
    const HeaderCommit target{ed->fd >= 0 ? nullptr : ed->path, ed->fd, ed->journal, ed->header, old_size};
    EditCall call;
    call.hooks = hooks;
    call.report = &ed->report;
    call.progress = progress;
    call.user = user;
    int result;
    // The gap must be zero or large enough for a Padding Object's own header of 24 bytes. With an
    // old header of 5,000 bytes, a bare one of 4,000 gets a padding body of 976 and one of 4,976
    // an empty body, while 4,990 leaves 10 bytes that no object can fill, so the data has to move.
    // A larger bare header makes the difference negative and moves it too.
    if (bare_size == old_size || old_size - bare_size >= kObjectHeaderSize) {
        if (bare_size != old_size) {
            HeaderBuilder padded(*ed, header, old_size - bare_size - kObjectHeaderSize);
            if (!padded.build()) return ASF_TAGS_INVALID;
            if (!header.ok()) return ASF_TAGS_NO_MEMORY;
        }
        if (static_cast<int64_t>(header.size()) != old_size) return ASF_TAGS_INVALID;  // cannot happen
        result = tags_result(commit_in_place(target, header, call));
    } else {
        // A move in place costs a sync per block, and a block is no larger
        // than the shift: there the padding is larger (moves_in_place).
        int64_t pad = fresh_padding(ed->layout->file_size);
        if (moves_in_place(target)) pad = in_place_padding(ed->layout->file_size);
        // The padding sizes count the object's header while the builder takes the body alone. Both
        // size functions return at least 4,096, so the body cannot come out negative.
        HeaderBuilder padded(*ed, header, pad - kObjectHeaderSize);
        if (!padded.build()) return ASF_TAGS_INVALID;
        if (!header.ok()) return ASF_TAGS_NO_MEMORY;
        result = tags_result(commit_moved(target, header, padded.file_size_field(), call));
    }
    // Written, perhaps not synced: the editor holds the file as it is now.
    if (result != ASF_TAGS_OK && result != ASF_TAGS_NOT_SYNCED) return result;
    // The editor now holds the file as written. Should reading it back
    // fail, the edits are written all the same: the editor is then empty.
    asfkit::EditReport kept = ed->report;
    // The commit's report is put back afterwards, so that the line of a result such as
    // ASF_TAGS_NOT_SYNCED can still be read through asf_tag_editor_error.
    load(ed);
    ed->report = kept;
    return result;
}

}  // namespace asfkit

extern "C" {

// Returns an editor that the caller must close, or null with the reason in *result. The reference
// r falls back to a local, so the paths below can store a code without testing result.
asf_tag_editor_t *asf_tag_editor_open(const char *path, int *result) {
    int dummy;
    int &r = result != nullptr ? *result : dummy;
    if (path == nullptr) {
        r = ASF_TAGS_INVALID;
        return nullptr;
    }
    asf_tag_editor_t *ed = asfkit::make<asf_tag_editor_t>();
    if (ed == nullptr) {
        r = ASF_TAGS_NO_MEMORY;
        return nullptr;
    }
    ed->path = asfkit::copy_text(path);
    if (ed->path == nullptr) {
        r = ASF_TAGS_NO_MEMORY;
    } else {
        // An interrupted edit's journal beside the file is applied first.
        asfkit::EditCall call;
        r = asfkit::tags_result(asfkit::recover_path(path, call));
        if (r == ASF_TAGS_OK) r = asfkit::load(ed);
    }
    // Failures after the allocation end in the ordinary close, which also releases a path already
    // copied.
    if (r != ASF_TAGS_OK) {
        asf_tag_editor_close(ed);
        return nullptr;
    }
    return ed;
}

// The editor keeps the descriptor's number and asf_tag_editor_close does not close it, so the
// caller must keep it open for as long as the editor may load or commit.
asf_tag_editor_t *asf_tag_editor_open_fd(int fd, const char *journal_path, int *result) {
    int dummy;
    int &r = result != nullptr ? *result : dummy;
    if (journal_path == nullptr || journal_path[0] == 0) {
        r = ASF_TAGS_INVALID;
        return nullptr;
    }
    {
        // A trial opening that turns down an unsuitable descriptor before an editor exists. The
        // block ends the target's life before recovery and load work on the same descriptor.
        asfkit::EditTarget target;
        asfkit::EditCall call;
        r = asfkit::tags_result(target.open_fd(fd, journal_path, call));
        if (r != ASF_TAGS_OK) return nullptr;
    }
    asf_tag_editor_t *ed = asfkit::make<asf_tag_editor_t>();
    if (ed == nullptr) {
        r = ASF_TAGS_NO_MEMORY;
        return nullptr;
    }
    ed->fd = fd;
    ed->journal = asfkit::copy_text(journal_path);
    if (ed->journal == nullptr) {
        r = ASF_TAGS_NO_MEMORY;
    } else {
        asfkit::EditCall call;
        // Recovery has to come before load: the editor keeps a copy of the header, and applying a
        // journal afterwards would leave that copy out of date.
        r = asfkit::tags_result(asfkit::recover_fd(fd, journal_path, call));
        if (r == ASF_TAGS_OK) r = asfkit::load(ed);
    }
    if (r != ASF_TAGS_OK) {
        asf_tag_editor_close(ed);
        return nullptr;
    }
    return ed;
}

// The text lies inside the editor, so it changes with the next commit and is gone after
// asf_tag_editor_close. A null editor gives an empty string.
const char *asf_tag_editor_error(const asf_tag_editor_t *ed) { return ed != nullptr ? ed->report.text : ""; }

int asf_tag_recover(const char *path) { return asf_tag_recover_report(path, nullptr); }

int asf_tag_recover_fd(int fd, const char *journal_path) { return asf_tag_recover_fd_report(fd, journal_path, nullptr); }

namespace {

// Runs whether or not the recovery succeeded, so the caller gets the outcome and its line along
// with an error code. A long line is cut to the size of the message field.
void found_out(const asfkit::RecoveryReport &report, asf_tag_recovery_t *found) {
    if (found == nullptr) return;
    switch (report.outcome) {
    case asfkit::Recovery::kNone: found->outcome = ASF_TAG_RECOVERY_NONE; break;
    case asfkit::Recovery::kApplied: found->outcome = ASF_TAG_RECOVERY_APPLIED; break;
    case asfkit::Recovery::kKept: found->outcome = ASF_TAG_RECOVERY_KEPT; break;
    case asfkit::Recovery::kRemoved: found->outcome = ASF_TAG_RECOVERY_REMOVED; break;
    }
    std::snprintf(found->message, sizeof found->message, "%s", report.line.text);
}

// Success leaves the message empty, so text in it means there is something to tell. snprintf cuts
// the line to size and still ends it with a zero.
int pending_line(asfkit::CommitResult r, const asfkit::EditReport &line, char *message, size_t size) {
    if (message != nullptr && size > 0) std::snprintf(message, size, "%s", r == asfkit::CommitResult::kOk ? "" : line.text);
    return asfkit::tags_result(r);
}

}  // namespace

// The record is cleared before the path is checked, so a refused call does not leave an earlier
// call's outcome in it.
int asf_tag_recover_report(const char *path, asf_tag_recovery_t *found) {
    if (found != nullptr) *found = asf_tag_recovery_t{};
    if (path == nullptr) return ASF_TAGS_INVALID;
    asfkit::EditCall call;
    asfkit::RecoveryReport report;
    int r = asfkit::tags_result(asfkit::recover_path(path, call, &report));
    found_out(report, found);
    return r;
}

// A descriptor has no path beside which a journal could be looked for, so here the journal must be
// named.
int asf_tag_recover_fd_report(int fd, const char *journal_path, asf_tag_recovery_t *found) {
    if (found != nullptr) *found = asf_tag_recovery_t{};
    if (journal_path == nullptr || journal_path[0] == 0) return ASF_TAGS_INVALID;
    asfkit::EditCall call;
    asfkit::RecoveryReport report;
    int r = asfkit::tags_result(asfkit::recover_fd(fd, journal_path, call, &report));
    found_out(report, found);
    return r;
}

// A path that cannot be opened as a regular file gives ASF_TAGS_OK with an empty message. The
// result therefore does not prove that the file exists.
int asf_tag_edit_pending(const char *path, char *message, size_t size) {
    if (message != nullptr && size > 0) message[0] = 0;
    if (path == nullptr) return ASF_TAGS_INVALID;
    int fd = asfkit::open_regular(path, O_RDONLY);
    if (fd < 0) return ASF_TAGS_OK;
    asfkit::EditReport line{};
    asfkit::CommitResult r = asfkit::pending_edit(fd, path, &line);
    ::close(fd);
    return pending_line(r, line, message, size);
}

int asf_tag_edit_pending_fd(int fd, char *message, size_t size) {
    if (message != nullptr && size > 0) message[0] = 0;
    char shown[48];
    // Stands in for the path in the report's line, for example "descriptor 7".
    std::snprintf(shown, sizeof shown, "descriptor %d", fd);
    asfkit::EditReport line{};
    return pending_line(asfkit::pending_edit(fd, shown, &line), line, message, size);
}

int asf_tag_leftover(const char *entry, const char *file_name) {
    if (entry == nullptr) return ASF_TAG_LEFTOVER_NONE;
    switch (asfkit::leftover_kind(entry, file_name)) {
    case asfkit::Leftover::kTemp: return ASF_TAG_LEFTOVER_TEMP;
    case asfkit::Leftover::kJournal: return ASF_TAG_LEFTOVER_JOURNAL;
    case asfkit::Leftover::kOldJournal: return ASF_TAG_LEFTOVER_OLD_JOURNAL;
    case asfkit::Leftover::kNone: break;
    }
    return ASF_TAG_LEFTOVER_NONE;
}

// The editor was built by placement new in a block from mem_alloc, so its destructor is called by
// hand and the block goes back through mem_free. The path and journal are released first, while
// the fields can still be read.
void asf_tag_editor_close(asf_tag_editor_t *ed) {
    if (ed == nullptr) return;
    asfkit::unload(ed);
    asfkit::mem_free(ed->path);
    asfkit::mem_free(ed->journal);
    ed->~asf_tag_editor();
    asfkit::mem_free(ed);
}

// Returns -1 when no file is loaded, which keeps that apart from 0 for a file without attributes.
int asf_tag_editor_count(asf_tag_editor_t *ed) {
    if (ed == nullptr || ed->layout == nullptr) return -1;
    return static_cast<int>(ed->attrs.size());
}

// The records are built for the whole list at the first call and reused until an edit drops them.
// A returned pointer must therefore not be kept across an edit, a commit or a close.
const asf_tag_t *asf_tag_editor_at(asf_tag_editor_t *ed, int i) {
    if (ed == nullptr || ed->layout == nullptr || i < 0 || static_cast<size_t>(i) >= ed->attrs.size()) return nullptr;
    if (ed->view == nullptr) {
        ed->view = asfkit::make<asfkit::TagSet>();
        if (ed->view == nullptr) return nullptr;
        if (!asfkit::build_tag_set(ed->attrs, *ed->languages, *ed->view)) {
            // A half-built view is dropped, since otherwise the next call would take it for a
            // complete one.
            asfkit::drop_view(ed);
            return nullptr;
        }
    }
    return &ed->view->tags[static_cast<size_t>(i)];
}

// Appends even if an attribute of the same name exists. Once made, the attribute is handed to
// add_placed and is not released here.
int asf_tag_editor_add(asf_tag_editor_t *ed, const asf_tag_t *tag) {
    if (ed == nullptr || ed->layout == nullptr) return ASF_TAGS_INVALID;
    asfkit::RawAttr a;
    uint64_t number = 0;
    int r = asfkit::make_attr(ed, tag, a, &number);
    if (r != ASF_TAGS_OK) return r;
    return asfkit::add_placed(ed, a, number);
}

// Leaves one attribute for this name, stream and language. The new one is made before the list is
// touched, so a tag that make_attr refuses changes nothing.
int asf_tag_editor_set(asf_tag_editor_t *ed, const asf_tag_t *tag) {
    if (ed == nullptr || ed->layout == nullptr) return ASF_TAGS_INVALID;
    asfkit::RawAttr a;
    uint64_t number = 0;
    int r = asfkit::make_attr(ed, tag, a, &number);
    if (r != ASF_TAGS_OK) return r;
    size_t first = SIZE_MAX;
    for (size_t i = 0; i < ed->attrs.size();) {
        if (!asfkit::same_key(ed->attrs[i], a.name, a.stream, a.language)) {
            ++i;
            continue;
        }
        // The first match whose object can hold the value keeps its place and the other matches
        // go. With matches at 2, 5 and 7 where only the object at 2 cannot hold it, 2 is erased, 5
        // becomes first at index 4, and 7, now at 6, is erased. Later erasures lie behind first,
        // so it stays valid.
        if (first == SIZE_MAX && asfkit::object_holds(ed->attrs[i].object, a)) {
            first = i++;
            continue;
        }
        asfkit::erase_attr(ed, i);
    }
    if (first == SIZE_MAX) return asfkit::add_placed(ed, a, number);
    return asfkit::take_place(ed, ed->attrs[first], a, number);
}

// Unlike asf_tag_editor_set it ignores the language, so values in other languages go too, and the
// new value is placed afresh, not in an old one's object.
int asf_tag_editor_replace_all(asf_tag_editor_t *ed, const asf_tag_t *tag) {
    if (ed == nullptr || ed->layout == nullptr) return ASF_TAGS_INVALID;
    asfkit::RawAttr a;
    uint64_t number = 0;
    int r = asfkit::make_attr(ed, tag, a, &number);
    if (r != ASF_TAGS_OK) return r;
    for (size_t i = 0; i < ed->attrs.size();) {
        const asfkit::RawAttr &o = ed->attrs[i];
        if (o.stream == a.stream && std::strcmp(o.name, a.name) == 0) {
            asfkit::erase_attr(ed, i);
        } else {
            ++i;
        }
    }
    return asfkit::add_placed(ed, a, number);
}

int asf_tag_editor_replace_at(asf_tag_editor_t *ed, int i, const asf_tag_t *tag) {
    if (ed == nullptr || ed->layout == nullptr || i < 0 || static_cast<size_t>(i) >= ed->attrs.size())
        return ASF_TAGS_INVALID;
    asfkit::RawAttr a;
    uint64_t number = 0;
    int r = asfkit::make_attr(ed, tag, a, &number);
    if (r != ASF_TAGS_OK) return r;
    asfkit::RawAttr &old = ed->attrs[static_cast<size_t>(i)];
    // A value that the old one's object cannot hold is refused, not moved elsewhere. The new
    // attribute has not been handed over yet, so it is released here.
    if (!asfkit::object_holds(old.object, a)) {
        asfkit::release_attr(a);
        return ASF_TAGS_INVALID;
    }
    return asfkit::take_place(ed, old, a, number);
}

// A negative stream matches any stream, while 0 matches only attributes of the whole file. Finding
// nothing is still ASF_TAGS_OK; only the count in *removed tells the difference.
int asf_tag_editor_remove(asf_tag_editor_t *ed, const char *name, int stream, int *removed) {
    if (removed != nullptr) *removed = 0;
    if (ed == nullptr || ed->layout == nullptr || name == nullptr) return ASF_TAGS_INVALID;
    for (size_t i = 0; i < ed->attrs.size();) {
        const asfkit::RawAttr &a = ed->attrs[i];
        if (std::strcmp(a.name, name) == 0 && (stream < 0 || a.stream == stream)) {
            asfkit::erase_attr(ed, i);
            if (removed != nullptr) ++*removed;
        } else {
            ++i;
        }
    }
    return ASF_TAGS_OK;
}

// Later attributes move down by one, so a caller removing several by index should start with the
// highest.
int asf_tag_editor_remove_at(asf_tag_editor_t *ed, int i) {
    if (ed == nullptr || ed->layout == nullptr || i < 0 || static_cast<size_t>(i) >= ed->attrs.size())
        return ASF_TAGS_INVALID;
    asfkit::erase_attr(ed, static_cast<size_t>(i));
    return ASF_TAGS_OK;
}

int asf_tag_editor_add_picture(asf_tag_editor_t *ed, const asf_picture_t *picture) {
    if (ed == nullptr || picture == nullptr || picture->mime == nullptr ||
        (picture->data == nullptr && picture->size != 0) || picture->picture_type < 0 || picture->picture_type > 255)
        return ASF_TAGS_INVALID;
    // The value is the type in one byte, the data's size in four, the MIME type and description as
    // terminated UTF-16, then the data. A PNG of 1,000 bytes with "image/png" and no description
    // takes 1 + 4 + 20 + 2 + 1,000 = 1,027 bytes.
    asfkit::ByteBuf value;
    value.le(static_cast<uint64_t>(picture->picture_type), 1);
    value.le(picture->size, 4);
    if (!asfkit::utf8_to_utf16(picture->mime, value, true) ||
        !asfkit::utf8_to_utf16(picture->description != nullptr ? picture->description : "", value, true))
        return ASF_TAGS_INVALID;
    value.append(picture->data, picture->size);
    if (!value.ok()) return ASF_TAGS_NO_MEMORY;
    if (value.size() > UINT32_MAX) return ASF_TAGS_INVALID;
    // The tag points into the local buffer, which lasts just until the call below returns.
    asf_tag_t tag = {"WM/Picture", ASF_TAG_BYTES, nullptr, 0, value.data(), static_cast<uint32_t>(value.size()),
                     0, nullptr, 0, 0};
    return asf_tag_editor_add(ed, &tag);
}

// Null hooks: outside the tests no step of the write is asked to fail.
int asf_tag_editor_commit(asf_tag_editor_t *ed, asf_tag_progress_fn progress, void *user) {
    return asfkit::commit_tag_edits(ed, progress, user, nullptr);
}

}  // extern "C"
