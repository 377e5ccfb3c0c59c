// The journaled in-place rewrite and its recovery (asf/edit/journal.h).
#include "asf/edit/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "asf/edit/checksum.h"
#include "asf/edit/edit_files.h"
#include "xmedia/alloc.h"
#include "xmedia/byte_order.h"
#include "xmedia/sys_io.h"

namespace asfkit {

namespace {

constexpr char kMagic[8] = {'A', 'S', 'F', 'K', 'J', 'N', 'L', '1'};
constexpr char kSlotMagic[4] = {'S', 'L', 'O', 'T'};
constexpr int64_t kPage = 4096;
constexpr int64_t kHeadSize = 128;
constexpr int64_t kSlotHead = 64;
// A journal names blocks of at most this much (a mutated one cannot make
// recovery allocate more).
constexpr int64_t kMaxBlock = 16 << 20;

int64_t align_page(int64_t n) { return (n + kPage - 1) / kPage * kPage; }

// What the journal's first 64 bytes say.
struct Plan {
    uint64_t inode = 0;
    int64_t old_length = 0, new_length = 0;
    int64_t old_header = 0, new_header = 0;
    int64_t block = 0;
    uint32_t header_crc = 0;
    // The bytes of the new header the journal holds and the file gets: all
    // of it when the rest moves, else the span that changes.
    int64_t first = 0, end = 0;

    int64_t shift() const { return new_header - old_header; }
    int64_t written() const { return end - first; }
    int64_t slot_size() const { return align_page(kSlotHead + block); }
    int64_t slot_at(int i) const { return align_page(kPage + written()) + i * slot_size(); }
};

void encode_plan(const Plan &p, uint8_t *out) {
    std::memset(out, 0, kHeadSize);
    std::memcpy(out, kMagic, 8);
    store_le(out + 12, 1, 4);
    store_le(out + 16, p.inode, 8);
    store_le(out + 24, static_cast<uint64_t>(p.old_length), 8);
    store_le(out + 32, static_cast<uint64_t>(p.new_length), 8);
    store_le(out + 40, static_cast<uint64_t>(p.old_header), 8);
    store_le(out + 48, static_cast<uint64_t>(p.new_header), 8);
    store_le(out + 56, static_cast<uint64_t>(p.block), 4);
    store_le(out + 60, p.header_crc, 4);
    store_le(out + 64, static_cast<uint64_t>(p.first), 8);
    store_le(out + 72, static_cast<uint64_t>(p.end), 8);
    store_le(out + 8, crc32_update(0, out + 12, kHeadSize - 12), 4);
}

// Every field checked against the others and against the journal's length,
// so that whatever a torn or mutated journal says, recovery writes only
// inside [0, new_length) of the file.
bool decode_plan(const uint8_t *in, int64_t journal_length, Plan &p) {
    if (std::memcmp(in, kMagic, 8) != 0) return false;
    if (load_le(in + 8, 4) != crc32_update(0, in + 12, kHeadSize - 12) || load_le(in + 12, 4) != 1) return false;
    p.inode = load_le(in + 16, 8);
    p.old_length = static_cast<int64_t>(load_le(in + 24, 8));
    p.new_length = static_cast<int64_t>(load_le(in + 32, 8));
    p.old_header = static_cast<int64_t>(load_le(in + 40, 8));
    p.new_header = static_cast<int64_t>(load_le(in + 48, 8));
    p.block = static_cast<int64_t>(load_le(in + 56, 4));
    p.header_crc = static_cast<uint32_t>(load_le(in + 60, 4));
    p.first = static_cast<int64_t>(load_le(in + 64, 8));
    p.end = static_cast<int64_t>(load_le(in + 72, 8));
    if (p.old_header <= 0 || p.new_header < p.old_header || p.old_length < p.old_header) return false;
    if (p.first < 0 || p.first >= p.end || p.end > p.new_header || p.written() > journal_length - kPage) return false;
    if (p.shift() > 0 && (p.first != 0 || p.end != p.new_header)) return false;
    if (p.old_length > INT64_MAX - p.shift() || p.new_length != p.old_length + p.shift()) return false;
    if (p.shift() > 0 && (p.block <= 0 || p.block > kMaxBlock)) return false;
    return true;
}

struct Slot {
    uint64_t seq = 0;
    int64_t pos = 0, len = 0;
};

bool step_write(int fd, const void *p, int64_t n, int64_t at, const EditCall &call, EditStep step) {
    return step_ok(call, step) && sys_pwrite(fd, p, n, at) == n;
}

bool step_sync(int fd, const EditCall &call, EditStep step) { return step_ok(call, step) && sys_sync(fd); }

bool read_exact(int fd, void *p, int64_t n, int64_t at) { return sys_pread(fd, p, n, at, n) == n; }

// The journal's two block records and the one to write next.
class Slots {
public:
    Slots(int jfd, const Plan &plan) : jfd_(jfd), plan_(plan) {}

    bool init() {
        buffer_.reset(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(kSlotHead + plan_.block))));
        return buffer_ != nullptr;
    }
    uint8_t *data() { return buffer_.get() + kSlotHead; }

    // The newest whole record (seq 0: none), its data in data().
    bool newest(Slot &found) {
        found = Slot();
        int best = -1;
        for (int i = 0; i < 2; ++i) {
            Slot s;
            if (read_slot(i, s) && s.seq > found.seq) {
                found = s;
                best = i;
            }
        }
        if (best >= 0) {
            Slot again;
            return read_slot(best, again);  // leaves its data in the buffer
        }
        return true;
    }

    // Records block [pos, pos + len) whose bytes are in data().
    bool record(uint64_t seq, int64_t pos, int64_t len, const EditCall &call) {
        uint8_t *head = buffer_.get();
        std::memset(head, 0, kSlotHead);
        std::memcpy(head, kSlotMagic, 4);
        store_le(head + 8, seq, 8);
        store_le(head + 16, static_cast<uint64_t>(pos), 8);
        store_le(head + 24, static_cast<uint64_t>(len), 4);
        uint32_t crc = crc32_update(0, head + 8, kSlotHead - 8);
        store_le(head + 4, crc32_update(crc, data(), static_cast<size_t>(len)), 4);
        return step_write(jfd_, head, kSlotHead + len, plan_.slot_at(static_cast<int>(seq % 2)), call,
                          EditStep::kWriteJournal) &&
               step_sync(jfd_, call, EditStep::kSyncJournal);
    }

private:
    bool read_slot(int i, Slot &s) {
        uint8_t *head = buffer_.get();
        int64_t at = plan_.slot_at(i);
        if (!read_exact(jfd_, head, kSlotHead, at) || std::memcmp(head, kSlotMagic, 4) != 0) return false;
        s.seq = load_le(head + 8, 8);
        s.pos = static_cast<int64_t>(load_le(head + 16, 8));
        s.len = static_cast<int64_t>(load_le(head + 24, 4));
        if (s.seq == 0 || s.len <= 0 || s.len > plan_.block || s.pos < plan_.new_header ||
            s.pos > plan_.new_length - s.len)
            return false;
        if (!read_exact(jfd_, data(), s.len, at + kSlotHead)) return false;
        uint32_t crc = crc32_update(0, head + 8, kSlotHead - 8);
        return load_le(head + 4, 4) == crc32_update(crc, data(), static_cast<size_t>(s.len));
    }

    int jfd_;
    const Plan &plan_;
    MemPtr<uint8_t> buffer_;
};

// The move of [old_header, old_length) to [new_header, new_length), from
// the end backwards, from `from` down (the bytes at and behind it already
// in place). seq numbers the next record.
bool move_back(int fd, Slots &slots, const Plan &plan, int64_t from, uint64_t seq, const EditCall &call) {
    int64_t total = plan.new_length - plan.new_header;
    for (int64_t pos = from; pos > plan.new_header;) {
        int64_t len = pos - plan.new_header < plan.block ? pos - plan.new_header : plan.block;
        pos -= len;
        if (!read_exact(fd, slots.data(), len, pos - plan.shift())) return false;
        if (!slots.record(seq++, pos, len, call)) return false;
        if (!step_write(fd, slots.data(), len, pos, call, EditStep::kWriteInPlace)) return false;
        if (!step_sync(fd, call, EditStep::kSyncInPlace)) return false;
        if (call.progress != nullptr) call.progress(call.user, plan.new_length - pos, total);
    }
    return true;
}

// The new header from the journal over the file, in blocks.
bool header_from_journal(int fd, int jfd, const Plan &plan, uint8_t *block, int64_t block_size,
                         const EditCall &call) {
    for (int64_t done = 0; done < plan.written();) {
        int64_t n = plan.written() - done < block_size ? plan.written() - done : block_size;
        if (!read_exact(jfd, block, n, kPage + done)) return false;
        if (!step_write(fd, block, n, plan.first + done, call, EditStep::kWriteInPlace)) return false;
        done += n;
    }
    return true;
}

// Whether the journal's new header is whole.
bool header_intact(int jfd, const Plan &plan, uint8_t *block, int64_t block_size) {
    uint32_t crc = 0;
    for (int64_t done = 0; done < plan.written();) {
        int64_t n = plan.written() - done < block_size ? plan.written() - done : block_size;
        if (!read_exact(jfd, block, n, kPage + done)) return false;
        crc = crc32_update(crc, block, static_cast<size_t>(n));
        done += n;
    }
    return crc == plan.header_crc;
}

bool remove_journal(const char *journal, const EditCall &call) {
    if (!step_ok(call, EditStep::kRemoveJournal)) return false;
    if (::unlink(journal) != 0 && errno != ENOENT) return false;
    return sync_parent_dir(journal);
}

// Lengthens the file to the plan's new length, with the space reserved
// where the file system can, so that the move cannot meet a full disk
// halfway.
bool extend(int fd, const Plan &plan, const EditCall &call) {
    if (!step_ok(call, EditStep::kExtend)) return false;
#ifdef __linux__
    if (::fallocate(fd, 0, plan.old_length, plan.shift()) == 0) return sys_sync(fd);
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return false;
#endif
    return sys_truncate(fd, plan.new_length) && sys_sync(fd);
}

int64_t inode_of(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_ino) : -1;
}

}  // namespace

namespace {

Plan plan_of(uint64_t inode, const RegionRewrite &rewrite, int64_t block = kShiftBlock) {
    Plan plan;
    plan.inode = inode;
    plan.old_length = rewrite.old_length;
    plan.old_header = rewrite.old_header;
    plan.new_header = rewrite.header_size;
    plan.new_length = rewrite.old_length + plan.shift();
    plan.block = plan.shift() > 0 ? block : 0;
    plan.first = plan.shift() > 0 ? 0 : rewrite.first;
    plan.end = plan.shift() > 0 || rewrite.end == 0 ? rewrite.header_size : rewrite.end;
    plan.header_crc = crc32_update(0, rewrite.header + plan.first, static_cast<size_t>(plan.written()));
    return plan;
}

}  // namespace

bool journal_image(uint64_t inode, const RegionRewrite &rewrite, ByteBuf &out) {
    Plan plan = plan_of(inode, rewrite);
    uint8_t head[kHeadSize];
    encode_plan(plan, head);
    out.clear();
    out.append(head, kHeadSize);
    out.zeros(static_cast<size_t>(kPage - kHeadSize));
    out.append(rewrite.header + plan.first, static_cast<size_t>(plan.written()));
    return out.ok();
}

int64_t journal_slot_at(const RegionRewrite &rewrite, int slot) { return plan_of(0, rewrite).slot_at(slot); }

bool journal_slot_image(uint64_t seq, int64_t pos, const uint8_t *data, int64_t len, ByteBuf &out) {
    uint8_t head[kSlotHead] = {};
    std::memcpy(head, kSlotMagic, 4);
    store_le(head + 8, seq, 8);
    store_le(head + 16, static_cast<uint64_t>(pos), 8);
    store_le(head + 24, static_cast<uint64_t>(len), 4);
    uint32_t crc = crc32_update(0, head + 8, kSlotHead - 8);
    store_le(head + 4, crc32_update(crc, data, static_cast<size_t>(len)), 4);
    out.clear();
    out.append(head, kSlotHead);
    out.append(data, static_cast<size_t>(len));
    return out.ok();
}

CommitResult journaled_rewrite(int fd, const char *path, const char *journal, const RegionRewrite &rewrite,
                      const EditCall &call) {
    int64_t block = call.hooks != nullptr && call.hooks->move_block > 0 ? call.hooks->move_block : kShiftBlock;
    Plan plan = plan_of(static_cast<uint64_t>(inode_of(fd)), rewrite, block);
    int64_t journal_length = plan.shift() > 0 ? plan.slot_at(2) : kPage + plan.written();
    if (!within_size_limit(plan.new_length) || !within_size_limit(journal_length)) {
        return report_failure(call.report, CommitResult::kIoFailed, EFBIG,
                              "cannot rewrite '%s' in place (%lld bytes, journal %lld bytes)", path,
                              static_cast<long long>(plan.new_length), static_cast<long long>(journal_length));
    }
    // 1. The journal, whole and synced, before the file is touched.
    if (!step_ok(call, EditStep::kWriteJournal)) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot create the journal '%s'", journal);
    }
    int jfd = ::open(journal, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (jfd < 0) return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot create the journal '%s'", journal);
    uint8_t head[kHeadSize];
    encode_plan(plan, head);
    bool ok = step_write(jfd, rewrite.header + plan.first, plan.written(), kPage, call, EditStep::kWriteJournal) &&
              step_write(jfd, head, kHeadSize, 0, call, EditStep::kWriteJournal) &&
              step_sync(jfd, call, EditStep::kSyncJournal);
    int err = errno;
    if (ok && !sync_parent_dir(journal)) {
        ok = false;
        err = errno;
    }
    if (ok && plan.shift() > 0 && !extend(fd, plan, call)) {
        err = errno;
        // Nothing of the file changed but perhaps its length.
        if (sys_file_size(fd) != plan.old_length) (void)sys_truncate(fd, plan.old_length);
        ::close(jfd);
        ::unlink(journal);
        return report_failure(call.report, CommitResult::kIoFailed, err, "cannot lengthen '%s' to %lld bytes", path,
                              static_cast<long long>(plan.new_length));
    }
    if (!ok) {
        ::close(jfd);
        ::unlink(journal);
        return report_failure(call.report, CommitResult::kIoFailed, err, "cannot write the journal '%s'", journal);
    }

    // 2. The file, from the end backwards, then the header; then synced.
    Slots records(jfd, plan);
    if (plan.shift() > 0 && !records.init()) ok = false;
    err = ENOMEM;
    if (ok && plan.shift() > 0 && !move_back(fd, records, plan, plan.new_length, 1, call)) {
        ok = false;
        err = errno;
    }
    if (ok && (!step_write(fd, rewrite.header + plan.first, plan.written(), plan.first, call,
                           EditStep::kWriteInPlace) ||
               !step_sync(fd, call, EditStep::kSyncInPlace))) {
        ok = false;
        err = errno;
    }
    ::close(jfd);
    if (!ok) {
        return report_failure(call.report, CommitResult::kNotSynced, err,
                              "cannot write '%s' in place (the edit is kept in the journal '%s' and completed "
                              "when the file is next opened)",
                              path, journal);
    }
    // 3. The journal goes. Failing that, the file is new all the same, and
    // the journal's next recovery writes what it already holds.
    if (!remove_journal(journal, call)) {
        return report_failure(call.report, CommitResult::kNotSynced, errno, "cannot remove the journal '%s'", journal);
    }
    return CommitResult::kOk;
}

CommitResult recover_journal(int fd, const char *path, const char *journal, const EditCall &call, bool *applied) {
    *applied = false;
    int jfd = ::open(journal, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (jfd < 0) {
        if (errno == ENOENT) return CommitResult::kOk;
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot open the journal '%s'", journal);
    }
    struct stat jst;
    uint8_t head[kHeadSize];
    Plan plan;
    int64_t length = sys_file_size(fd);
    bool applies = ::fstat(jfd, &jst) == 0 && S_ISREG(jst.st_mode) && read_exact(jfd, head, kHeadSize, 0) &&
                   decode_plan(head, static_cast<int64_t>(jst.st_size), plan) &&
                   plan.inode == static_cast<uint64_t>(inode_of(fd)) &&
                   (length == plan.old_length || length == plan.new_length);
    constexpr int64_t kCopy = 1 << 20;
    MemPtr<uint8_t> block(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(kCopy))));
    if (block == nullptr) {
        ::close(jfd);
        return report_failure(call.report, CommitResult::kNoMemory, 0, "out of memory");
    }
    if (applies) applies = header_intact(jfd, plan, block.get(), kCopy);
    if (!applies) {
        // Torn before the file was touched, or another file's: the file is
        // as it was.
        ::close(jfd);
        if (!remove_journal(journal, call)) {
            return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot remove the journal '%s'", journal);
        }
        return CommitResult::kOk;
    }
    bool ok = true;
    if (plan.shift() > 0) {
        Slots slots(jfd, plan);
        Slot last;
        ok = slots.init() && slots.newest(last);
        if (ok && length == plan.old_length) ok = extend(fd, plan, call);
        int64_t from = plan.new_length;
        if (ok && last.seq != 0) {
            // The last recorded block, perhaps torn in the file: again.
            ok = step_write(fd, slots.data(), last.len, last.pos, call, EditStep::kWriteInPlace) &&
                 step_sync(fd, call, EditStep::kSyncInPlace);
            from = last.pos;
        }
        if (ok) ok = move_back(fd, slots, plan, from, last.seq + 1, call);
    }
    ok = ok && header_from_journal(fd, jfd, plan, block.get(), kCopy, call) &&
         step_sync(fd, call, EditStep::kSyncInPlace);
    int err = errno;
    ::close(jfd);
    if (!ok) {
        return report_failure(call.report, CommitResult::kIoFailed, err,
                              "cannot complete the interrupted edit of '%s' from its journal '%s'", path, journal);
    }
    *applied = true;
    if (!remove_journal(journal, call)) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot remove the journal '%s'", journal);
    }
    return CommitResult::kOk;
}

}  // namespace asfkit
