// Header object editor: reads out, or replaces in place, the body of one
// direct child of the Header Object. It uses the context's byte stream and
// nothing else of the context, so it needs no parsed header and updates none.
//
// A replacement over one of the library's file streams (a file opened by
// path, a caller's descriptor) is a commit of the file (asf/edit/commit.h):
// locked, journaled and marked, the old file or the new one after any
// failure or kill. Over any other stream the tail moves through the stream
// itself.
//
// Every transfer is checked. The file's length is measured first, so a short
// read inside the file is a failed transfer, not the end of a cut-off file.
#include <asfkit/asf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "asf/diagnostics.h"
#include "asf/guids.h"
#include "asf/edit/commit.h"
#include "asf/edit/file_lock.h"
#include "asf/edit/header_editor.h"
#include "asf/header/header_layout.h"
#include "xmedia/alloc.h"
#include "xmedia/byte_order.h"
#include "xmedia/sys_io.h"
#include "xmedia/truncate.h"

using asfkit::kObjectHeaderSize;

namespace {

constexpr int kMoveBlock = asfkit::kEditorMoveBlock;
using asfkit::kHeaderObjectFixed;
constexpr int64_t kObjectSizeOffset = 16;    // of the Object Size in an object
// Bodies and the Object Size written for them are handled as int.
constexpr int64_t kMaxObjectSize = INT32_MAX;
constexpr int64_t kMaxInt64 = INT64_MAX;

enum class Walk { Found, Absent, Malformed, Overrun, IoFailed };

struct Child {
    int64_t header_size;  // the Header Object's Object Size
    int64_t pos;          // where the child starts
    int64_t size;         // its Object Size
    int64_t body_pos() const { return pos + kObjectHeaderSize; }
    int64_t end() const { return pos + size; }
    int body_length() const { return static_cast<int>(size - kObjectHeaderSize); }
};

bool seek_to(xmedia_io_t *io, int64_t pos) { return xmedia_io_seek(io, pos, SEEK_SET) == pos; }

// A transfer may move less than asked without failing (Linux moves at most
// 0x7FFFF000 bytes per call, a caller's backend may have its own limit): each
// goes on until the count has moved; the end of the file or a failure ends it
// short.
bool read_all(xmedia_io_t *io, void *buf, int n) {
    auto *p = static_cast<uint8_t *>(buf);
    for (int done = 0; done < n;) {
        int64_t got = xmedia_io_read(io, p + done, n - done);
        if (got <= 0 || got > n - done) return false;
        done += static_cast<int>(got);
    }
    return true;
}

bool write_all(xmedia_io_t *io, const void *buf, int n) {
    auto *p = static_cast<const uint8_t *>(buf);
    for (int done = 0; done < n;) {
        int put = xmedia_io_write(io, p + done, n - done);
        if (put <= 0 || put > n - done) return false;
        done += put;
    }
    return true;
}

// A GUID is 16 bytes kept in file order, so one read fills it and its
// completeness is known.
bool read_guid(xmedia_io_t *io, asf_guid_t *g) { return read_all(io, g->bytes, 16); }

bool read_le64(xmedia_io_t *io, int64_t *v) {
    uint8_t b[8];
    if (!read_all(io, b, 8)) return false;
    *v = static_cast<int64_t>(asfkit::load_le(b, 8));
    return true;
}

bool write_le64(xmedia_io_t *io, int64_t value) {
    uint8_t b[8];
    asfkit::store_le(b, static_cast<uint64_t>(value), 8);
    return write_all(io, b, 8);
}

// Seeks to the end and takes the position; -1 when that fails. The stream's
// cached length is not used: it may predate an earlier edit.
int64_t measure_length(xmedia_io_t *io) { return xmedia_io_seek(io, 0, SEEK_END); }

// The child found must lie inside the file, and its body must fit an int.
Walk accept_found(const Child &c, int64_t length) {
    if (c.size > kMaxObjectSize || c.end() > length) return Walk::Malformed;
    return Walk::Found;
}

// The editor's view of the caller's stream while the header walk reads it:
// a transfer that moves less than asked goes on where it stopped, and any
// read or seek that fails is remembered, so that the walk's result can be
// told from a failed stream.
struct CheckedStream {
    xmedia_io_t io{};
    xmedia_io_t *inner;
    bool failed = false;

    explicit CheckedStream(xmedia_io_t *stream) : inner(stream) {
        io.handle = this;
        io.read = [](xmedia_io_t *self, void *buf, int size) {
            auto *c = static_cast<CheckedStream *>(self->handle);
            if (!read_all(c->inner, buf, size)) {
                c->failed = true;
                return -1;
            }
            return size;
        };
        io.write = [](xmedia_io_t *, const void *, int) { return -1; };
        io.seek = [](xmedia_io_t *self, int64_t offset, int whence) {
            auto *c = static_cast<CheckedStream *>(self->handle);
            int64_t r = xmedia_io_seek(c->inner, offset, whence);
            // A failed position query alone moves nothing.
            if (r < 0 && !(whence == SEEK_CUR && offset == 0)) c->failed = true;
            return r;
        };
    }
};

// Finds the first direct child of the Header Object with the row's GUID
// through the header walk (asf/header/header_layout.h). Each child must fit
// what remains of the header (Malformed otherwise); the file ending inside
// the header ends the walk there: Malformed, unless the child it cuts is the
// header's last and not the one asked for (nothing behind it to reach:
// Absent).
Walk find_child(xmedia_io_t *io, int row, int64_t length, Child *out) {
    if (length < kHeaderObjectFixed) return Walk::Malformed;
    CheckedStream checked(io);
    asfkit::ChildSearch search;
    search.row = row;
    asfkit::find_header_child(&checked.io, length, search);
    if (checked.failed) return Walk::IoFailed;
    const int64_t h = search.header_size;
    if (search.found) {
        const asfkit::ObjectSpan &span = search.child;
        *out = Child{h, span.start, span.size};
        // Its header read again, which leaves the stream behind it: a
        // stream that then stands beyond the child's end is not one the
        // body can be found through.
        asf_guid_t id;
        int64_t size = 0;
        if (!seek_to(io, span.start) || !read_guid(io, &id) || !read_le64(io, &size)) return Walk::IoFailed;
        int64_t here = xmedia_io_seek(io, 0, SEEK_CUR);
        if (here < 0 || size != span.size) return Walk::IoFailed;
        if (here - span.start > size) return Walk::Overrun;
        return accept_found(*out, length);
    }
    if (search.complete) return Walk::Absent;
    const int64_t size = search.stop_size;
    if (size < kObjectHeaderSize || size > h - search.stop_at) return Walk::Malformed;
    const bool last = search.stop_at + size == h;
    return last && !asfkit::guid_is(search.stop_guid, row) ? Walk::Absent : Walk::Malformed;
}

// One block of the move: read whole, then written whole. The buffer is
// cleared first so that no byte of an earlier block can ever be written.
bool copy_block(xmedia_io_t *io, uint8_t *block, int64_t from, int64_t to, int n) {
    std::memset(block, 0, static_cast<size_t>(n));
    return seek_to(io, from) && read_all(io, block, n) && seek_to(io, to) && write_all(io, block, n);
}

int block_length(int64_t left) { return left < kMoveBlock ? static_cast<int>(left) : kMoveBlock; }

// Moves [from, end) up by `by`, last block first: each block is read before
// any write can reach it.
bool move_tail_up(xmedia_io_t *io, uint8_t *block, int64_t from, int64_t end, int64_t by) {
    while (end > from) {
        int n = block_length(end - from);
        end -= n;
        if (!copy_block(io, block, end, end + by, n)) return false;
    }
    return true;
}

// Moves [from, end) down by `by`, first block first, for the same reason.
bool move_tail_down(xmedia_io_t *io, uint8_t *block, int64_t from, int64_t end, int64_t by) {
    while (from < end) {
        int n = block_length(end - from);
        if (!copy_block(io, block, from, from - by, n)) return false;
        from += n;
    }
    return true;
}

bool write_resized(xmedia_io_t *io, const Child &c, const void *data, int len, int64_t delta) {
    return seek_to(io, c.pos + kObjectSizeOffset) && write_le64(io, len + kObjectHeaderSize) &&
           write_all(io, data, len) && seek_to(io, kObjectSizeOffset) && write_le64(io, c.header_size + delta);
}

// The tail moves before the body is written, so that a failure of the very
// first transfer of a resize leaves the file as it was.
int replace_body(xmedia_io_t *io, const Child &c, int64_t length, const void *data, int len) {
    int64_t delta = static_cast<int64_t>(len) - c.body_length();
    if (delta == 0) {
        return seek_to(io, c.body_pos()) && write_all(io, data, len) ? ASF_EDIT_OK : ASF_EDIT_IO_FAILED;
    }
    uint8_t block[kMoveBlock];
    bool moved = delta > 0 ? move_tail_up(io, block, c.end(), length, delta)
                           : move_tail_down(io, block, c.end(), length, -delta);
    // After a shrink the file keeps its length: its last -delta bytes, now
    // behind the last object, keep their former content.
    return moved && write_resized(io, c, data, len, delta) ? ASF_EDIT_OK : ASF_EDIT_IO_FAILED;
}

int result_of(Walk w) {
    switch (w) {
        case Walk::Absent: return ASF_EDIT_OK;
        case Walk::Malformed: return ASF_EDIT_MALFORMED;
        case Walk::Overrun: return ASF_EDIT_OVERRUN;
        default: return ASF_EDIT_IO_FAILED;
    }
}

// The walk, then the checks on the call that come before any write.
int find_for_set(xmedia_io_t *io, int row, int len, int64_t *length, Child *c) {
    *length = measure_length(io);
    if (*length < 0) return ASF_EDIT_IO_FAILED;
    Walk w = find_child(io, row, *length, c);
    if (w != Walk::Found) return result_of(w);
    int64_t delta = static_cast<int64_t>(len) - c->body_length();
    if (delta > 0 && (c->header_size > kMaxInt64 - delta || *length > kMaxInt64 - delta)) return ASF_EDIT_MALFORMED;
    return -1;
}

bool read_at(xmedia_io_t *io, uint8_t *p, int64_t n, int64_t at) {
    if (!seek_to(io, at)) return false;
    for (int64_t done = 0; done < n;) {
        int part = n - done < kMoveBlock ? static_cast<int>(n - done) : kMoveBlock;
        if (!read_all(io, p + done, part)) return false;
        done += part;
    }
    return true;
}

int edit_result(asfkit::CommitResult r) {
    switch (r) {
        case asfkit::CommitResult::kOk: return ASF_EDIT_OK;
        case asfkit::CommitResult::kNotSynced: return ASF_EDIT_NOT_SYNCED;
        default: return ASF_EDIT_IO_FAILED;  // nothing written
    }
}

// The replacement as a commit of the stream's file: the walk under the
// lock (which completes an interrupted edit first), then the object as it
// is and as it becomes, handed to the commit.
int commit_edit(xmedia_io_t *io, const asfkit::StreamFile &file, int row, const void *data, int len,
                const asfkit::EditCall &call) {
    int64_t length = 0;
    Child c{};
    // Nothing to write: no lock is needed to say so.
    int found = find_for_set(io, row, len, &length, &c);
    if (found >= 0) return found;
    asfkit::EditTarget target;
    asfkit::CommitResult r = asfkit::open_stream_target(target, file.fd, call);
    if (r != asfkit::CommitResult::kOk) return ASF_EDIT_IO_FAILED;
    // What the stream read ahead may predate what the lock completed.
    asfkit::stream_file_changed(io);
    found = find_for_set(io, row, len, &length, &c);
    if (found >= 0) return found;
    // The object as it is and as it becomes: the rest of the header stays
    // where it is, whatever its size.
    asfkit::ByteBuf old_object, object;
    old_object.zeros(static_cast<size_t>(c.size));
    if (old_object.ok()) {
        object.append(old_object.data(), 16);
        object.le(static_cast<uint64_t>(len + kObjectHeaderSize), 8);
        object.append(data, static_cast<size_t>(len));
    }
    if (!old_object.ok() || !object.ok()) {
        asfkit::report_failure(call.report, asfkit::CommitResult::kNoMemory, 0, "out of memory");
        return ASF_EDIT_IO_FAILED;
    }
    if (!read_at(io, old_object.data(), c.size, c.pos)) {
        asfkit::report_failure(call.report, asfkit::CommitResult::kIoFailed, errno != 0 ? errno : EIO,
                               "cannot read %s", target.path());
        return ASF_EDIT_IO_FAILED;
    }
    std::memcpy(object.data(), old_object.data(), 16);  // its GUID
    const asfkit::ObjectChange change{c.pos,
                                      old_object.data(),
                                      c.size,
                                      object.data(),
                                      static_cast<int64_t>(object.size()),
                                      c.header_size};
    r = asfkit::commit_object(target, change, call);
    asfkit::stream_file_changed(io);
    return edit_result(r);
}

// The stream's own readers' lock would keep the in-place write waiting for
// it, and would keep another editor's write waiting while this one waits
// for the editors' lock: let go from the lock to the end of the commit.
int set_through_commit(xmedia_io_t *io, const asfkit::StreamFile &file, int row, const void *data, int len,
                       const asfkit::EditCall &call) {
    if (file.readers_lock >= 0) asfkit::let_readers_in(file.readers_lock);
    int r = commit_edit(io, file, row, data, len, call);
    if (file.readers_lock >= 0) (void)asfkit::sys_lock_for_reading(file.readers_lock);
    return r;
}

}  // namespace

namespace asfkit {

int set_header_object(xmedia_io_t *io, int row, const void *data, int len, const EditCall &call) {
    if (len < 0 || len > kMaxObjectSize - kObjectHeaderSize || (data == nullptr && len > 0)) return ASF_EDIT_MALFORMED;
    StreamFile file = stream_file(io);
    if (file.fd >= 0) return set_through_commit(io, file, row, data, len, call);
    int64_t length = 0;
    Child c{};
    int found = find_for_set(io, row, len, &length, &c);
    if (found >= 0) return found;
    return replace_body(io, c, length, data, len);
}

}  // namespace asfkit

extern "C" {

void *asf_get_header_object(asf_context_t *ctx, int row, int *size) {
    xmedia_io_t *io = ctx->io;
    int64_t length = measure_length(io);
    Child c{};
    if (length < 0 || find_child(io, row, length, &c) != Walk::Found) return nullptr;
    int n = c.body_length();
    asfkit::MemPtr<uint8_t> block(static_cast<uint8_t *>(asfkit::mem_alloc(static_cast<size_t>(n))));
    if (!block || !seek_to(io, c.body_pos()) || !read_all(io, block.get(), n)) return nullptr;
    *size = n;
    return block.release();
}

int asf_set_header_object(asf_context_t *ctx, int row, const void *data, int len) {
    asfkit::EditReport report;
    asfkit::clear_report(&report);
    asfkit::EditCall call;
    call.report = &report;
    int r = asfkit::set_header_object(ctx->io, row, data, len, call);
    if (report.text[0] != 0) asfkit::diagnostic(ctx, asfkit::DiagnosticStream::kErr, "%s", report.text);
    return r;
}

}  // extern "C"
