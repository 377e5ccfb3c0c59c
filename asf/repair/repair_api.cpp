// The C interface of the repair: a plan over a caller's stream, its report
// and its bytes, and the whole repair of a file written through the commit
// module.
#include <asfkit/asf_repair.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "asf/edit/commit.h"
#include "asf/repair/repair_file.h"
#include "asf/repair/repair_plan.h"
#include "asf/repair/repair_writer.h"
#include "xmedia/alloc.h"
#include "xmedia/buffered_io.h"

// Serves two routes over the same planning and writing code. A caller with its own stream gets a
// heap-held plan from asf_repair_plan, reads its report, sends the bytes out with asf_repair_write
// and ends with asf_repair_close; the plan keeps the stream's pointer, so the stream has to stay
// open until the last write. A caller with a path goes through repair_file, which holds the plan
// on its stack and lets the commit pull the repaired bytes through produce.
struct asf_repair {
    asfkit::RepairPlan plan;
};

namespace asfkit {

namespace {

// Carries the writer's arguments through the commit's untyped user pointer. It owns nothing: the
// plan must outlive the commit call.
struct Production {
    const RepairPlan *plan;
    asf_repair_progress_fn progress;
    void *progress_user;
    int result;  // the writer's own, apart from the commit's
};

int produce(void *user, CommitSink sink, void *sink_user) {
    auto *p = static_cast<Production *>(user);
    p->result = write_repaired(*p->plan, sink, sink_user, p->progress, p->progress_user);
    return p->result;
}

// The commit's results under the repair's numbers.
int repair_result(CommitResult commit) {
    switch (commit) {
    case CommitResult::kOk: return ASF_REPAIR_OK;
    case CommitResult::kCannotOpen: return ASF_REPAIR_CANNOT_OPEN;
    case CommitResult::kNoMemory: return ASF_REPAIR_NO_MEMORY;
    case CommitResult::kInvalid: return ASF_REPAIR_INVALID;
    case CommitResult::kBeingEdited: return ASF_REPAIR_BUSY;
    case CommitResult::kNotSynced: return ASF_REPAIR_NOT_SYNCED;
    case CommitResult::kIoFailed: return ASF_REPAIR_IO_FAILED;
    }
    return ASF_REPAIR_IO_FAILED;
}

// The repaired file as patches of the original, when that is all it is:
// the header (and the Data Object's own header) with some bytes changed,
// every byte of the original behind it kept where it is, and new bytes (an
// index) only behind its end. Then the commit writes those few bytes in
// place (journaled), keeping the file's links and its modification time.
constexpr size_t kMostPatches = 64;

struct InPlace {
    FilePatch patches[kMostPatches];
    size_t count = 0;
};

bool patches_of(const RepairPlan &plan, InPlace &out) {
    const PodVec<RepairPiece> &pieces = plan.pieces;
    const int64_t head = static_cast<int64_t>(plan.original_head.size());
    if (pieces.empty() || !pieces[0].fresh || pieces[0].length != head) return false;
    if (plan.mends.any()) return false;  // packets are rewritten
    if (plan.report.repaired_size < plan.source_length || plan.source_length < 512) return false;
    const uint8_t *fresh = plan.fresh.data();
    const uint8_t *now = fresh + pieces[0].from;
    const uint8_t *old = plan.original_head.data();
    // The header's changed bytes, runs closer than 16 bytes joined.
    for (int64_t i = 0; i < head;) {
        if (now[i] == old[i]) {
            ++i;
            continue;
        }
        int64_t end = i + 1;
        for (int64_t gap = 0; end < head && gap < 16; ++end) gap = now[end] == old[end] ? gap + 1 : 0;
        while (end > i && now[end - 1] == old[end - 1]) --end;
        if (out.count == kMostPatches) return false;
        out.patches[out.count++] = FilePatch{i, now + i, end - i};
        i = end;
    }
    int64_t at = head;  // the original's bytes kept from here on
    size_t k = 1;
    for (; k < pieces.size() && !pieces[k].fresh; ++k) {
        if (pieces[k].from != at) return false;
        at += pieces[k].length;
    }
    if (at != plan.source_length) return false;
    for (; k < pieces.size(); ++k) {
        if (!pieces[k].fresh || out.count == kMostPatches) return false;
        out.patches[out.count++] = FilePatch{at, fresh + pieces[k].from, pieces[k].length};
        at += pieces[k].length;
    }
    return at == plan.report.repaired_size;
}

// Closes the stream before the descriptor it reads from. Declared ahead of the plan in
// repair_file, it keeps both open while the commit runs.
struct FdOwner {
    int fd = -1;
    xmedia_io_t *io = nullptr;
    ~FdOwner() {
        asf_fd_io_close(io);
        if (fd >= 0) {
            // close may change errno, and a caller may still want the reason for the failure, such
            // as the EINVAL set for a path that is no regular file.
            int saved = errno;
            ::close(fd);
            errno = saved;
        }
    }
};

}  // namespace

int repair_file(const char *path, const char *out_path, unsigned flags, asf_repair_report_t *report,
                asf_repair_progress_fn progress, void *progress_user, const EditHooks *hooks) {
    if (report != nullptr) *report = asf_repair_report_t{};
    if (path == nullptr) return ASF_REPAIR_INVALID;
    // An interrupted in-place edit (the file's mark) is completed first, or
    // the file is refused as every opener refuses it; the plan never reads
    // it torn.
    if ((flags & ASF_REPAIR_DRY_RUN) == 0 || out_path != nullptr) {
        RecoveryReport found;
        CommitResult recovered = recover_path(path, EditCall(), &found);
        if (recovered != CommitResult::kOk) {
            if (report != nullptr) std::snprintf(report->error, sizeof report->error, "%s", found.line.text);
            return repair_result(recovered);
        }
    }
    FdOwner src;
    src.fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (src.fd < 0) return ASF_REPAIR_CANNOT_OPEN;
    // The original as it is read: the commit writes nothing over a file
    // that changed since.
    struct stat read_as;
    if (::fstat(src.fd, &read_as) != 0) return ASF_REPAIR_IO_FAILED;
    if (!S_ISREG(read_as.st_mode)) {
        errno = EINVAL;
        return ASF_REPAIR_CANNOT_OPEN;
    }
    // An output that is the input under another name (a hard or symbolic
    // link, another path) would be the input replaced, its links split.
    struct stat out_st;
    if (out_path != nullptr && ::stat(out_path, &out_st) == 0 && out_st.st_dev == read_as.st_dev &&
        out_st.st_ino == read_as.st_ino) {
        if (report != nullptr) {
            std::snprintf(report->error, sizeof report->error, "'%s' is '%s' itself (the same file): nothing written",
                          out_path, path);
        }
        errno = EINVAL;
        return ASF_REPAIR_INVALID;
    }
    EditReport pending{};
    if (pending_edit(src.fd, path, &pending) != CommitResult::kOk) {
        if (report != nullptr) std::snprintf(report->error, sizeof report->error, "%s", pending.text);
        return ASF_REPAIR_BUSY;
    }
    // No readers' lock of its own: it would keep the in-place commit below out.
    src.io = buffered_open(src.fd, false, 0, kReadAhead);
    if (src.io == nullptr) return ASF_REPAIR_NO_MEMORY;
    buffered_offset_free(src.io);  // our own descriptor: the data walk may ask it where holes end
    RepairPlan plan;
    int r = plan_repair(src.io, plan, (flags & ASF_REPAIR_COMPLETE) != 0);
    if (report != nullptr) *report = plan.report;
    if (r != ASF_REPAIR_OK || (flags & ASF_REPAIR_DRY_RUN) != 0) return r;
    if (out_path == nullptr && plan.report.mended == 0) return ASF_REPAIR_OK;  // nothing to repair
    if (out_path == nullptr) {
        InPlace in_place;
        if (patches_of(plan, in_place)) {
            EditReport failure;
            EditCall call;
            call.hooks = hooks;
            call.report = &failure;
            PatchCommit commit{};
            commit.path = path;
            commit.fd = -1;
            commit.read_as = &read_as;
            commit.patches = in_place.patches;
            commit.count = in_place.count;
            commit.new_length = plan.report.repaired_size;
            commit.keep_mtime = (flags & ASF_REPAIR_TOUCH) == 0;
            CommitResult committed = commit_patches(commit, call);
            if (report != nullptr) {
                std::snprintf(report->error, sizeof report->error, "%s", failure.text);
                report->in_place = committed == CommitResult::kOk || committed == CommitResult::kNotSynced ? 1 : 0;
            }
            return repair_result(committed);
        }
    }
    Production production{&plan, progress, progress_user, ASF_REPAIR_OK};
    EditReport failure;
    CommitResult committed = commit_new_file(out_path != nullptr ? out_path : path, path, produce, &production, hooks,
                                    &read_as, &failure);
    if (report != nullptr) std::snprintf(report->error, sizeof report->error, "%s", failure.text);
    if (production.result != ASF_REPAIR_OK) return production.result;
    return repair_result(committed);
}

}  // namespace asfkit

extern "C" {

const char *asf_repair_finding_name(uint32_t bit) {
    switch (bit) {
    case ASF_REPAIR_BAD_PACKETS: return "bad_packets";
    case ASF_REPAIR_JUNK: return "junk";
    case ASF_REPAIR_CUT_PACKET: return "cut_packet";
    case ASF_REPAIR_PACKET_COUNT: return "packet_count";
    case ASF_REPAIR_DATA_SIZE: return "data_size";
    case ASF_REPAIR_FILE_SIZE: return "file_size";
    case ASF_REPAIR_DURATION: return "duration";
    case ASF_REPAIR_BROADCAST: return "broadcast";
    case ASF_REPAIR_SEEKABLE: return "seekable";
    case ASF_REPAIR_HEADER_COUNT: return "header_count";
    case ASF_REPAIR_INDEX_MISSING: return "index_missing";
    case ASF_REPAIR_INDEX_WRONG: return "index_wrong";
    case ASF_REPAIR_CUT_OBJECT: return "cut_object";
    case ASF_REPAIR_BAD_PAYLOADS: return "bad_payloads";
    case ASF_REPAIR_UNDECLARED_STREAMS: return "undeclared_streams";
    case ASF_REPAIR_OBJECT_SIZE: return "object_size";
    case ASF_REPAIR_LOST_OBJECTS: return "lost_objects";
    case ASF_REPAIR_TRAILING_BYTES: return "trailing_bytes";
    case ASF_REPAIR_PADDING: return "padding";
    case ASF_REPAIR_TIMES: return "times";
    case ASF_REPAIR_STREAM_OFFSET: return "stream_offset";
    case ASF_REPAIR_INDEX_OBJECT: return "index_object";
    case ASF_REPAIR_BACKWARD: return "backward";
    default: return nullptr;
    }
}

asf_repair_t *asf_repair_plan(xmedia_io_t *io, int *result) {
    int dummy;
    int &r = result != nullptr ? *result : dummy;
    if (io == nullptr || !xmedia_io_seekable(io)) {
        r = ASF_REPAIR_INVALID;
        return nullptr;
    }
    void *block = asfkit::mem_alloc(sizeof(asf_repair));
    if (block == nullptr) {
        r = ASF_REPAIR_NO_MEMORY;
        return nullptr;
    }
    // Built in place in mem_alloc's block, so it must be released through asf_repair_close, not
    // delete.
    auto *plan = new (block) asf_repair();
    r = asfkit::plan_repair(io, plan->plan);
    // The partial report is lost with the plan here; only the result code tells the caller why.
    if (r != ASF_REPAIR_OK) {
        asf_repair_close(plan);
        return nullptr;
    }
    return plan;
}

void asf_repair_get_report(const asf_repair_t *plan, asf_repair_report_t *out) {
    if (out == nullptr) return;
    *out = plan != nullptr ? plan->plan.report : asf_repair_report_t{};
}

int asf_repair_write(asf_repair_t *plan, asf_repair_write_fn write, void *user, asf_repair_progress_fn progress,
                     void *progress_user) {
    if (plan == nullptr || write == nullptr) return ASF_REPAIR_INVALID;
    return asfkit::write_repaired(plan->plan, write, user, progress, progress_user);
}

void asf_repair_close(asf_repair_t *plan) {
    if (plan == nullptr) return;
    plan->~asf_repair();
    asfkit::mem_free(plan);
}

int asf_repair_file(const char *path, const char *out_path, unsigned flags, asf_repair_report_t *report,
                    asf_repair_progress_fn progress, void *progress_user) {
    return asfkit::repair_file(path, out_path, flags, report, progress, progress_user, nullptr);
}

}  // extern "C"
