// The journaled in-place write, its undo and its completion
// (asf/edit/journal.h).
#include "asf/edit/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "asf/edit/checksum.h"
#include "asf/edit/edit_files.h"
#include "asf/edit/file_lock.h"
#include "xmedia/alloc.h"
#include "xmedia/byte_order.h"
#include "xmedia/sys_io.h"

namespace asfkit {

namespace {

// Journal, little-endian:
//   0   "ASFKJNL2", 8 CRC-32 of bytes 12..511, 12 version (2)
//   16  the file's device, 24 its inode, 32 the number its mark carries
//   40  the file's length before, 48 after
//   56  where the move starts (0: none), 64 its distance, 72 its block
//   80  the number of spans, 84 CRC-32 of everything from 512 on (but the
//       copy), 88 the length of everything from 512 on, 96 its kind (0; 1:
//       the moving region copied), 100 CRC-32 of the copy
//   512 per span 32 bytes: position, new length, old length (the file's
//       bytes there before: for the moving header, its old header), CRC-32
//       of the new bytes, of the old ones
//   then the file's first sector as it was, then per span its new bytes and
//   its old bytes; for kind 1 then the bytes of the moving region as they
//   were (from where the move starts to the old length).
constexpr char kMagic[8] = {'A', 'S', 'F', 'K', 'J', 'N', 'L', '2'};
constexpr int64_t kHead = 512;
constexpr int64_t kSpanEntry = 32;
constexpr uint32_t kMaxSpans = 64;
// The mark: an identifier that no reader takes for an ASF header, then
//   16 "ASFKEDIT", 24 CRC-32 of bytes 28..511, 28 version (1)
//   32 device, 40 inode, 48 the journal's number, 56 CRC-32 of its first
//   512 bytes, 60 CRC-32 of the next block to move, 64 blocks moved,
//   72 whether the next block's checksum is there, 73 whether the journal's
//   path is a name beside the file, 74 the path's length, 76 the path.
constexpr uint8_t kMarkId[16] = {0x7B, 0x8E, 0x31, 0x5A, 0xC2, 0x49, 0x4D, 0x1F,
                                 0x9A, 0x60, 0x0D, 0xE3, 0x52, 0xA7, 0xB4, 0x18};
constexpr char kMarkMagic[8] = {'A', 'S', 'F', 'K', 'E', 'D', 'I', 'T'};
constexpr int64_t kMarkPath = 76;
constexpr int64_t kMaxPath = kSector - kMarkPath - 1;
// Bounds a journal's claims before anything of it is read beyond its head.
constexpr int64_t kMaxLength = int64_t{1} << 50;
// A header's own fields up to its Object Size, which a moving journal's
// new header must hold.
constexpr int64_t kHeaderFields = 24;

struct Span {
    int64_t at = 0, size = 0, old_size = 0;
    uint32_t new_crc = 0, old_crc = 0;
    int64_t new_off = 0, old_off = 0;  // in the journal
};

// A journal's plan as decoded and checked.
struct Plan {
    uint64_t dev = 0, ino = 0, nonce = 0;
    int64_t old_length = 0, new_length = 0, move_from = 0, shift = 0, block = 0;
    uint32_t count = 0;
    Span spans[kMaxSpans];
    int64_t sector0_off = 0;  // the old first sector in the journal
    int64_t length = 0;       // the journal's length
    // The moving region copied into the journal (InPlacePlan::copy_tail):
    // at tail_off, its checksum tail_crc. The rest is held in memory.
    bool copy = false;
    int64_t tail_off = 0;
    uint32_t tail_crc = 0;

    int64_t region() const { return old_length - move_from; }
    int64_t blocks() const { return shift > 0 && !copy ? (region() + block - 1) / block : 0; }
    int64_t in_memory() const { return copy ? tail_off : length; }
    // Source of block k (1 = the last of the file): [first, first + size).
    void block_at(int64_t k, int64_t &first, int64_t &size) const {
        int64_t end = old_length - (k - 1) * block;
        first = end - block > move_from ? end - block : move_from;
        size = end - first;
    }
};

void store8(uint8_t *p, int64_t v) { store_le(p, static_cast<uint64_t>(v), 8); }
int64_t load8(const uint8_t *p) { return static_cast<int64_t>(load_le(p, 8)); }

bool read_exact(int fd, void *p, int64_t n, int64_t at) { return n == 0 || sys_pread(fd, p, n, at, n) == n; }
bool step_write(int fd, const void *p, int64_t n, int64_t at, const EditCall &call, EditStep step) {
    if (call.hooks != nullptr && call.hooks->writing != nullptr && step == EditStep::kWriteInPlace)
        call.hooks->writing(call.hooks->user, fd, p, n, at);
    return step_ok(call, step) && (n == 0 || sys_pwrite(fd, p, n, at) == n);
}
bool step_sync(int fd, const EditCall &call, EditStep step) { return step_ok(call, step) && sys_sync(fd); }

uint64_t fresh_nonce(const struct stat &st) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                 (static_cast<uint64_t>(::getpid()) << 48) ^ st.st_ino * 0x9E3779B97F4A7C15ull;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return x != 0 ? x : 1;
}

// Checks a plan's fields against each other: whatever a journal says,
// recovery writes only where such a plan writes (the header's spans and what
// lies past the old length, or the header and the move behind it), and
// reads only what the journal's stated length holds.
bool plan_holds(Plan &p) {
    if (p.old_length < kSector || p.old_length > kMaxLength || p.new_length < (p.copy ? kSector : p.old_length) ||
        p.new_length > kMaxLength || p.count == 0 || p.count > kMaxSpans)
        return false;
    if (p.copy) {
        // Spans in place up to the last, which ends where the move starts
        // (its old bytes) and where the moved region comes to lie (its new
        // ones); the first holds the Header Object's size. The rest moves by
        // shift either way.
        if (p.shift == 0 || p.shift <= -p.old_length || p.shift > kMaxLength || p.move_from <= 0 ||
            p.move_from > p.old_length || p.new_length != p.old_length + (p.shift > 0 ? p.shift : 0) ||
            p.block <= 0 || p.block > kShiftBlock)
            return false;
        if (p.spans[0].at > 16 || p.spans[0].at + p.spans[0].size < kHeaderFields) return false;
        int64_t end = 0;
        for (uint32_t i = 0; i < p.count; ++i) {
            const Span &s = p.spans[i];
            const bool last = i + 1 == p.count;
            if (s.at < end || s.size <= 0 || s.size > p.move_from + p.shift || s.at > p.move_from + p.shift - s.size)
                return false;
            if (s.old_size != (last ? s.size - p.shift : s.size) || s.old_size < 0) return false;
            end = s.at + s.size;
        }
        const Span &tail = p.spans[p.count - 1];
        return tail.at + tail.size == p.move_from + p.shift && tail.at + tail.old_size == p.move_from;
    }
    if (p.shift < 0 || p.move_from < 0 || p.block < 0) return false;
    if (p.shift > 0) {
        const Span &h = p.spans[0];
        if (p.count != 1 || p.move_from <= 0 || p.move_from > p.old_length || p.new_length != p.old_length + p.shift)
            return false;
        if (h.at != 0 || h.size != p.move_from + p.shift || h.old_size != p.move_from || h.size < kSector) return false;
        if (p.block <= 0 || p.block > p.shift || p.block > kShiftBlock) return false;
    } else {
        if (p.move_from != 0 || p.block != 0) return false;
        int64_t covered = p.old_length;  // what past the old length the spans cover, from the start
        int64_t end = 0;
        for (uint32_t i = 0; i < p.count; ++i) {
            const Span &s = p.spans[i];
            if (s.at < end || s.size <= 0 || s.size > p.new_length || s.at > p.new_length - s.size) return false;
            int64_t old = p.old_length - s.at;
            if (s.old_size != (old <= 0 ? 0 : old < s.size ? old : s.size)) return false;
            if (s.at <= covered && s.at + s.size > covered) covered = s.at + s.size;
            end = s.at + s.size;
        }
        if (covered < p.new_length) return false;
    }
    return true;
}

void encode_head(const Plan &p, uint32_t body_crc, uint8_t *out) {
    std::memset(out, 0, kHead);
    std::memcpy(out, kMagic, 8);
    store_le(out + 12, 2, 4);
    store_le(out + 16, p.dev, 8);
    store_le(out + 24, p.ino, 8);
    store_le(out + 32, p.nonce, 8);
    store8(out + 40, p.old_length);
    store8(out + 48, p.new_length);
    store8(out + 56, p.move_from);
    store8(out + 64, p.shift);
    store8(out + 72, p.block);
    store_le(out + 80, p.count, 4);
    store_le(out + 84, body_crc, 4);
    store8(out + 88, p.length - kHead);
    store_le(out + 96, p.copy ? 1 : 0, 4);
    store_le(out + 100, p.tail_crc, 4);
    store_le(out + 8, crc32_update(0, out + 12, kHead - 12), 4);
}

// The spans' places in the journal, and its length.
void lay_out(Plan &p) {
    int64_t at = kHead + p.count * kSpanEntry;
    p.sector0_off = at;
    at += kSector;
    for (uint32_t i = 0; i < p.count; ++i) {
        p.spans[i].new_off = at;
        at += p.spans[i].size;
        p.spans[i].old_off = at;
        at += p.spans[i].old_size;
    }
    p.tail_off = at;
    if (p.copy) at += p.region();
    p.length = at;
}

bool decode_head(const uint8_t *in, Plan &p, uint32_t &body_crc) {
    if (std::memcmp(in, kMagic, 8) != 0 || load_le(in + 8, 4) != crc32_update(0, in + 12, kHead - 12) ||
        load_le(in + 12, 4) != 2)
        return false;
    p.dev = load_le(in + 16, 8);
    p.ino = load_le(in + 24, 8);
    p.nonce = load_le(in + 32, 8);
    p.old_length = load8(in + 40);
    p.new_length = load8(in + 48);
    p.move_from = load8(in + 56);
    p.shift = load8(in + 64);
    p.block = load8(in + 72);
    p.count = static_cast<uint32_t>(load_le(in + 80, 4));
    body_crc = static_cast<uint32_t>(load_le(in + 84, 4));
    p.length = load8(in + 88);
    const uint64_t kind = load_le(in + 96, 4);
    p.copy = kind == 1;
    p.tail_crc = static_cast<uint32_t>(load_le(in + 100, 4));
    return kind <= 1 && p.count > 0 && p.count <= kMaxSpans && p.length >= 0 && p.length <= 2 * kMaxLength;
}

void encode_spans(const Plan &p, uint8_t *out) {
    for (uint32_t i = 0; i < p.count; ++i) {
        uint8_t *e = out + i * kSpanEntry;
        store8(e, p.spans[i].at);
        store8(e + 8, p.spans[i].size);
        store8(e + 16, p.spans[i].old_size);
        store_le(e + 24, p.spans[i].new_crc, 4);
        store_le(e + 28, p.spans[i].old_crc, 4);
    }
}

void decode_spans(const uint8_t *in, Plan &p) {
    for (uint32_t i = 0; i < p.count; ++i) {
        const uint8_t *e = in + i * kSpanEntry;
        p.spans[i].at = load8(e);
        p.spans[i].size = load8(e + 8);
        p.spans[i].old_size = load8(e + 16);
        p.spans[i].new_crc = static_cast<uint32_t>(load_le(e + 24, 4));
        p.spans[i].old_crc = static_cast<uint32_t>(load_le(e + 28, 4));
    }
}

struct MarkState {
    int64_t done = 0;
    bool has_next = false;
    uint32_t next_crc = 0;
};

void encode_mark(const Plan &p, uint32_t journal_crc, const char *journal, bool beside, const MarkState &m,
                 uint8_t *out) {
    std::memset(out, 0, kSector);
    std::memcpy(out, kMarkId, 16);
    std::memcpy(out + 16, kMarkMagic, 8);
    store_le(out + 28, 1, 4);
    store_le(out + 32, p.dev, 8);
    store_le(out + 40, p.ino, 8);
    store_le(out + 48, p.nonce, 8);
    store_le(out + 56, journal_crc, 4);
    store_le(out + 60, m.next_crc, 4);
    store8(out + 64, m.done);
    out[72] = m.has_next ? 1 : 0;
    out[73] = beside ? 1 : 0;
    size_t n = std::strlen(journal);
    store_le(out + 74, n, 2);
    std::memcpy(out + kMarkPath, journal, n);
    store_le(out + 24, crc32_update(0, out + 28, kSector - 28), 4);
}

struct MarkRead {
    EditMark mark;
    uint32_t journal_crc = 0;
    MarkState state;
};

bool decode_mark(const uint8_t *in, int64_t n, MarkRead &out) {
    out = MarkRead();
    if (n < 16 || std::memcmp(in, kMarkId, 16) != 0) return false;
    if (n < kSector || std::memcmp(in + 16, kMarkMagic, 8) != 0 ||
        load_le(in + 24, 4) != crc32_update(0, in + 28, kSector - 28) || load_le(in + 28, 4) != 1)
        return true;  // marked, not readable
    size_t len = static_cast<size_t>(load_le(in + 74, 2));
    if (len == 0 || len > static_cast<size_t>(kMaxPath) || std::memchr(in + kMarkPath, 0, len) != nullptr) return true;
    out.mark.dev = load_le(in + 32, 8);
    out.mark.ino = load_le(in + 40, 8);
    out.mark.nonce = load_le(in + 48, 8);
    out.journal_crc = static_cast<uint32_t>(load_le(in + 56, 4));
    out.state.next_crc = static_cast<uint32_t>(load_le(in + 60, 4));
    out.state.done = load8(in + 64);
    out.state.has_next = in[72] != 0;
    out.mark.beside_file = in[73] != 0;
    std::memcpy(out.mark.journal, in + kMarkPath, len);
    out.mark.journal[len] = 0;
    out.mark.readable = true;
    return true;
}

// An edit as it runs: the file, its journal's plan and bytes, the mark.
class InPlaceEdit {
public:
    InPlaceEdit(int fd, const EditCall &call) : fd_(fd), call_(call) {}
    ~InPlaceEdit() {
        if (tail_fd >= 0) ::close(tail_fd);
    }
    InPlaceEdit(const InPlaceEdit &) = delete;
    InPlaceEdit &operator=(const InPlaceEdit &) = delete;

    // The journal, open for reading its copy of the moving region.
    int tail_fd = -1;

    Plan plan;
    ByteBuf journal;  // the whole journal, head included
    uint32_t journal_crc = 0;
    const char *journal_path = nullptr;
    bool beside = false;
    MarkState mark;

    const uint8_t *sector0() const { return journal.data() + plan.sector0_off; }
    const uint8_t *new_bytes(uint32_t i) const { return journal.data() + plan.spans[i].new_off; }
    const uint8_t *old_bytes(uint32_t i) const { return journal.data() + plan.spans[i].old_off; }

    bool allocate_block() {
        if ((plan.shift == 0 && !plan.copy) || block_ != nullptr) return true;
        block_.reset(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(plan.block))));
        return block_ != nullptr;
    }

    bool write_mark() {
        uint8_t m[kSector];
        encode_mark(plan, journal_crc, journal_path, beside, mark, m);
        return step_write(fd_, m, kSector, 0, call_, EditStep::kWriteInPlace);
    }
    bool sync() { return step_sync(fd_, call_, EditStep::kSyncInPlace); }

    // The old file's bytes at [at, at + n): its first sector from the journal.
    bool read_old(uint8_t *p, int64_t n, int64_t at) {
        int64_t head = at < kSector ? (kSector - at < n ? kSector - at : n) : 0;
        if (head > 0) std::memcpy(p, sector0() + at, static_cast<size_t>(head));
        return read_exact(fd_, p + head, n - head, at + head);
    }
    // A write of [at, at + n) that leaves the first sector (the mark) alone.
    bool write_past_mark(const uint8_t *p, int64_t n, int64_t at) {
        int64_t skip = at < kSector ? (kSector - at < n ? kSector - at : n) : 0;
        return step_write(fd_, p + skip, n - skip, at + skip, call_, EditStep::kWriteInPlace);
    }

    // Blocks from mark.done on, to the last; the mark says where it stands.
    bool move_forward() {
        int64_t n = plan.blocks();
        int64_t total = plan.region();
        for (int64_t k = mark.done + 1; k <= n; ++k) {
            int64_t first, size;
            plan.block_at(k, first, size);
            if (!read_old(block_.get(), size, first)) return false;
            mark.has_next = true;
            mark.next_crc = crc32_update(0, block_.get(), static_cast<size_t>(size));
            if (!write_mark() || !step_write(fd_, block_.get(), size, first + plan.shift, call_, EditStep::kWriteInPlace) ||
                !sync())
                return false;
            mark.done = k;
            if (call_.progress != nullptr) call_.progress(call_.user, plan.old_length - first, total);
        }
        mark.has_next = false;
        return true;
    }

    // A mark one step behind: the block after the ones it counts may be in
    // place already (its destination holds the bytes the mark's checksum names).
    bool settle_mark() {
        if (!mark.has_next || mark.done >= plan.blocks()) return true;
        int64_t first, size;
        plan.block_at(mark.done + 1, first, size);
        if (!read_exact(fd_, block_.get(), size, first + plan.shift)) return false;
        if (crc32_update(0, block_.get(), static_cast<size_t>(size)) == mark.next_crc) ++mark.done;
        mark.has_next = false;
        return true;
    }

    // The moved blocks back where they came from, the last moved first.
    bool move_back() {
        for (int64_t k = mark.done; k >= 1; --k) {
            int64_t first, size;
            plan.block_at(k, first, size);
            mark.done = k;
            mark.has_next = false;
            if (!write_mark() || !sync()) return false;
            if (!read_exact(fd_, block_.get(), size, first + plan.shift) || !write_past_mark(block_.get(), size, first) ||
                !sync())
                return false;
        }
        mark.done = 0;
        return true;
    }

    // The copy of the moving region into the journal (jfd) at its place,
    // read from the file, which is not marked yet; its checksum kept.
    bool write_copy(int jfd) {
        uint32_t crc = 0;
        for (int64_t done = 0; done < plan.region();) {
            int64_t n = plan.region() - done < plan.block ? plan.region() - done : plan.block;
            if (!read_exact(fd_, block_.get(), n, plan.move_from + done) ||
                !step_write(jfd, block_.get(), n, plan.tail_off + done, call_, EditStep::kWriteJournal))
                return false;
            crc = crc32_update(crc, block_.get(), static_cast<size_t>(n));
            done += n;
        }
        plan.tail_crc = crc;
        return true;
    }
    // Whether the journal's copy is whole.
    bool copy_holds() {
        uint32_t crc = 0;
        for (int64_t done = 0; done < plan.region();) {
            int64_t n = plan.region() - done < plan.block ? plan.region() - done : plan.block;
            if (!read_exact(tail_fd, block_.get(), n, plan.tail_off + done)) return false;
            crc = crc32_update(crc, block_.get(), static_cast<size_t>(n));
            done += n;
        }
        return crc == plan.tail_crc;
    }
    // The moving region from the journal's copy to where it ends (fresh)
    // or where it was; any order will do, as nothing is read from the file.
    bool copy_back(bool fresh) {
        const int64_t to = fresh ? plan.move_from + plan.shift : plan.move_from;
        for (int64_t done = 0; done < plan.region();) {
            int64_t n = plan.region() - done < plan.block ? plan.region() - done : plan.block;
            if (!read_exact(tail_fd, block_.get(), n, plan.tail_off + done) ||
                !write_past_mark(block_.get(), n, to + done))
                return false;
            done += n;
            if (call_.progress != nullptr && fresh) call_.progress(call_.user, done, plan.region());
        }
        return true;
    }

    // The spans' bytes (new or old) behind the first sector.
    bool write_spans(bool fresh) {
        for (uint32_t i = 0; i < plan.count; ++i) {
            const Span &s = plan.spans[i];
            if (fresh) {
                if (!write_past_mark(new_bytes(i), s.size, s.at)) return false;
            } else if (!write_past_mark(old_bytes(i), s.old_size, s.at)) {
                return false;
            }
        }
        return true;
    }

    // The first sector as the edit ends it (or as it was): with a copied
    // region, the bytes it brings behind a short header.
    bool first_sector(bool fresh, uint8_t *out) const {
        std::memcpy(out, sector0(), kSector);
        if (!fresh) return true;
        for (uint32_t i = 0; i < plan.count; ++i) {
            const Span &s = plan.spans[i];
            if (s.at >= kSector) continue;
            int64_t n = s.at + s.size > kSector ? kSector - s.at : s.size;
            std::memcpy(out + s.at, new_bytes(i), static_cast<size_t>(n));
        }
        const int64_t moved_to = plan.move_from + plan.shift;
        if (plan.copy && moved_to < kSector) return read_exact(tail_fd, out + moved_to, kSector - moved_to, plan.tail_off);
        return true;
    }

    // From the mark on, to the new file: the rest of the move, the spans,
    // the first sector, each synced.
    bool finish_forward(const struct timespec *mtime) {
        if (plan.copy) {
            if (!copy_back(true)) return false;
        } else if (plan.shift > 0 && !move_forward()) {
            return false;
        }
        if (!write_spans(true) || !sync()) return false;
        uint8_t s0[kSector];
        if (!first_sector(true, s0)) return false;
        if (!step_write(fd_, s0, kSector, 0, call_, EditStep::kWriteInPlace)) return false;
        if (mtime != nullptr) {
            struct timespec times[2] = {{0, UTIME_OMIT}, *mtime};
            (void)::futimens(fd_, times);
        }
        return true;
    }

    // From wherever the edit stands back to the old file.
    bool undo(const struct timespec *mtime) {
        if (plan.copy) {
            if (!allocate_block() || !copy_back(false)) return false;
        } else if (plan.shift > 0 && (!allocate_block() || !settle_mark() || !move_back())) {
            return false;
        }
        if (!write_spans(false) || !sync()) return false;
        if (sys_file_size(fd_) != plan.old_length && !sys_truncate(fd_, plan.old_length)) return false;
        uint8_t s0[kSector];
        first_sector(false, s0);
        if (!step_write(fd_, s0, kSector, 0, call_, EditStep::kWriteInPlace)) return false;
        if (mtime != nullptr) {
            struct timespec times[2] = {{0, UTIME_OMIT}, *mtime};
            (void)::futimens(fd_, times);
        }
        return sync();
    }

private:
    int fd_;
    const EditCall &call_;
    MemPtr<uint8_t> block_;
};

// The journal removed. Once the file is whole and unmarked its removal need
// not reach the disk before the commit returns (a power cut that brings the
// name back leaves a journal of a file that holds its new bytes, which the
// next edit removes): the directory is synced only when asked.
bool remove_journal(const char *journal, const EditCall &call, bool sync_dir = true) {
    if (!step_ok(call, EditStep::kRemoveJournal)) return false;
    if (::unlink(journal) != 0 && errno != ENOENT) return false;
    return !sync_dir || sync_parent_dir(journal);
}

// The journal's path as the mark records it: absolute when it fits, else
// its name (beside the file, where a path's journal lies).
bool mark_path(const char *journal, const char *&recorded, bool &beside) {
    beside = false;
    recorded = journal;
    if (static_cast<int64_t>(std::strlen(journal)) <= kMaxPath) return true;
    const char *slash = std::strrchr(journal, '/');
    recorded = slash != nullptr ? slash + 1 : journal;
    beside = true;
    return static_cast<int64_t>(std::strlen(recorded)) <= kMaxPath;
}

// The journal of a plan: old bytes from `known` where it covers them, else
// read from the file.
enum class Built { kOk, kInvalid, kNoMemory, kReadFailed };

Built build_journal(int fd, const struct stat &st, uint64_t nonce, const InPlacePlan &in, int64_t block, Plan &p,
                    ByteBuf &out) {
    p = Plan();
    p.dev = static_cast<uint64_t>(st.st_dev);
    p.ino = static_cast<uint64_t>(st.st_ino);
    p.nonce = nonce;
    p.old_length = in.old_length;
    p.new_length = in.new_length;
    p.move_from = in.move_from;
    p.shift = in.shift;
    p.copy = in.copy_tail;
    p.block = in.shift > 0 || in.copy_tail ? block : 0;
    if (in.count == 0 || in.count > kMaxSpans) return Built::kInvalid;
    p.count = static_cast<uint32_t>(in.count);
    for (uint32_t i = 0; i < p.count; ++i) {
        Span &s = p.spans[i];
        s.at = in.patches[i].at;
        s.size = in.patches[i].size;
        int64_t old = in.old_length - s.at;
        if (in.copy_tail) s.old_size = i + 1 == p.count ? s.size - in.shift : s.size;
        else s.old_size = in.shift != 0 ? in.move_from : old <= 0 ? 0 : old < s.size ? old : s.size;
    }
    if (!plan_holds(p)) return Built::kInvalid;
    lay_out(p);
    out.clear();
    out.zeros(static_cast<size_t>(p.in_memory()));
    if (!out.ok()) return Built::kNoMemory;
    uint8_t *j = out.data();
    auto old_at = [&](uint8_t *dst, int64_t n, int64_t at) {
        int64_t from_known = in.known != nullptr && at < in.known_size ? in.known_size - at : 0;
        if (from_known > n) from_known = n;
        if (from_known > 0) std::memcpy(dst, in.known + at, static_cast<size_t>(from_known));
        return read_exact(fd, dst + from_known, n - from_known, at + from_known);
    };
    if (!old_at(j + p.sector0_off, kSector, 0)) return Built::kReadFailed;
    for (uint32_t i = 0; i < p.count; ++i) {
        Span &s = p.spans[i];
        std::memcpy(j + s.new_off, in.patches[i].bytes, static_cast<size_t>(s.size));
        if (!old_at(j + s.old_off, s.old_size, s.at)) return Built::kReadFailed;
        s.new_crc = crc32_update(0, j + s.new_off, static_cast<size_t>(s.size));
        s.old_crc = crc32_update(0, j + s.old_off, static_cast<size_t>(s.old_size));
    }
    encode_spans(p, j + kHead);
    encode_head(p, crc32_update(0, j + kHead, static_cast<size_t>(p.in_memory() - kHead)), j);
    return Built::kOk;
}

// A journal at path opened without following a link and checked as a
// file: regular, one link, owned by the file's owner or by us, mode 0600.
// -1 with why set when it is not to be trusted (errno ENOENT: none there).
int open_journal(const char *path, const struct stat &file, const char *&why) {
    why = nullptr;
    int jfd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (jfd < 0) {
        why = errno == ELOOP ? "it is a symbolic link" : errno == ENOENT ? "it is missing" : "it cannot be opened";
        return -1;
    }
    struct stat st;
    if (::fstat(jfd, &st) != 0) why = "it cannot be read";
    else if (!S_ISREG(st.st_mode)) why = "it is not a regular file";
    else if (st.st_dev == file.st_dev && st.st_ino == file.st_ino) why = "it is the edited file itself";
    else if (st.st_nlink != 1) why = "it has several links";
    else if (st.st_uid != file.st_uid && st.st_uid != ::geteuid()) why = "it belongs to another user";
    else if ((st.st_mode & 07777) != 0600) why = "its mode is not 0600";
    if (why != nullptr) {
        ::close(jfd);
        errno = EPERM;
        return -1;
    }
    return jfd;
}

// The journal at jfd read whole and checked against the file: its magic,
// its checksums, the file's device and inode, a plan such an edit makes, a
// length that its head states (bounded by the file's own length before
// anything else is read).
bool load_journal(int jfd, const struct stat &file, InPlaceEdit &e, const char *&why) {
    uint8_t head[kHead];
    struct stat st;
    uint32_t body_crc = 0;
    Plan &p = e.plan;
    if (::fstat(jfd, &st) != 0 || st.st_size < kHead || !read_exact(jfd, head, kHead, 0) ||
        !decode_head(head, p, body_crc)) {
        why = "it is not a journal of asfkit's";
        return false;
    }
    if (p.dev != static_cast<uint64_t>(file.st_dev) || p.ino != static_cast<uint64_t>(file.st_ino)) {
        why = "it belongs to another file";
        return false;
    }
    // Bounded by the file before the rest is read: a journal holds at most
    // the old and the new bytes of what the file is long.
    int64_t length = static_cast<int64_t>(file.st_size);
    if (length != p.old_length && length != p.new_length) {
        why = "the file's length is neither the old nor the new one it names";
        return false;
    }
    // A copy of the moving region (which lies inside the file) is read
    // from the journal as it is applied; the rest is read whole now.
    int64_t copied = 0;
    if (p.copy) {
        if (p.old_length < kSector || p.old_length > kMaxLength || p.move_from <= 0 || p.move_from > p.old_length) {
            why = "its plan is not one of an edit";
            return false;
        }
        copied = p.old_length - p.move_from;
        // What the copy may hold is bounded by the file itself: the moving
        // region lies inside the file as it was or as it ends.
        if (copied > length || p.move_from > 2 * length) {
            why = "its length is not the one it states";
            return false;
        }
    }
    const int64_t longer = p.new_length > p.old_length ? p.new_length : p.old_length;
    if (p.length + kHead != st.st_size || p.length > 2 * longer + copied + kMaxSpans * kSpanEntry + kSector ||
        st.st_size - copied < kHead) {
        why = "its length is not the one it states";
        return false;
    }
    const int64_t in_memory = st.st_size - copied;
    e.journal.clear();
    e.journal.zeros(static_cast<size_t>(in_memory));
    if (!e.journal.ok() || !read_exact(jfd, e.journal.data(), in_memory, 0)) {
        why = "it cannot be read";
        return false;
    }
    const uint8_t *j = e.journal.data();
    if (crc32_update(0, j + kHead, static_cast<size_t>(in_memory - kHead)) != body_crc ||
        in_memory < kHead + p.count * kSpanEntry) {
        why = "its checksum does not match (it is torn)";
        return false;
    }
    decode_spans(j + kHead, p);
    if (!plan_holds(p)) {
        why = "its plan is not one of an edit";
        return false;
    }
    int64_t expected = p.length;
    lay_out(p);
    if (p.length != expected + kHead) {
        why = "its length is not the one it states";
        return false;
    }
    for (uint32_t i = 0; i < p.count; ++i) {
        const Span &s = p.spans[i];
        if (crc32_update(0, j + s.new_off, static_cast<size_t>(s.size)) != s.new_crc ||
            crc32_update(0, j + s.old_off, static_cast<size_t>(s.old_size)) != s.old_crc) {
            why = "its checksums do not match";
            return false;
        }
    }
    if (p.shift == 0) {
        // The spans lie in the header (its length as the old first sector
        // gives it, with the Data Object's own header) or past the old end.
        int64_t header_end = load8(e.sector0() + 16) + 50;
        for (uint32_t i = 0; i < p.count; ++i) {
            const Span &s = p.spans[i];
            if (s.at < p.old_length && (header_end < 0 || s.at + s.size > header_end)) {
                why = "it names bytes outside the file's header";
                return false;
            }
        }
    } else if (p.copy) {
        // The header editor's move starts behind one of the header's
        // objects, and the new header's size is the old one's moved by as much.
        const int64_t header = load8(e.sector0() + 16);
        if (p.move_from > header || load8(e.new_bytes(0) + (16 - p.spans[0].at)) != header + p.shift) {
            why = "its move does not start inside the file's header";
            return false;
        }
        e.tail_fd = ::fcntl(jfd, F_DUPFD_CLOEXEC, 0);
        if (e.tail_fd < 0 || !e.allocate_block()) {
            why = "it cannot be read";
            return false;
        }
        if (!e.copy_holds()) {
            why = "its checksum does not match (it is torn)";
            return false;
        }
    } else if (load8(e.sector0() + 16) != p.move_from) {
        why = "its move does not start behind the file's header";
        return false;
    }
    e.journal_crc = crc32_update(0, j, kHead);
    return true;
}

// Whether the file holds, in every sector of every span behind the first
// one, the span's old or its new bytes (and only old or new bytes where a
// move's header lies over the old one).
bool spans_old_or_new(int fd, const InPlaceEdit &e, int64_t length, bool *all_old, bool *all_new) {
    const Plan &p = e.plan;
    uint8_t sector[kSector];
    *all_old = *all_new = true;
    for (uint32_t i = 0; i < p.count; ++i) {
        const Span &s = p.spans[i];
        for (int64_t at = s.at - s.at % kSector; at < s.at + s.size; at += kSector) {
            int64_t from = at > s.at ? at : s.at;
            if (from < kSector) from = kSector;
            int64_t end = at + kSector < s.at + s.size ? at + kSector : s.at + s.size;
            if (from >= end) continue;
            int64_t n = end - from;
            // What of it the file holds now (a file not lengthened yet holds
            // nothing past its old length).
            int64_t avail = (end < length ? end : length) - from;
            if (avail < 0) avail = 0;
            if (avail > 0 && !read_exact(fd, sector, avail, from)) return false;
            bool is_new = avail == n && std::memcmp(sector, e.new_bytes(i) + (from - s.at), static_cast<size_t>(n)) == 0;
            // The old bytes the journal holds end at old_end: behind a moving
            // header's old one the file held data the journal has not, past
            // the old length nothing (whatever lies there goes with the length).
            int64_t old_end = s.at + s.old_size;
            const uint8_t *old = e.old_bytes(i) + (from - s.at);
            int64_t compared = (end < old_end ? end : old_end) - from;
            if (compared > avail) compared = avail;
            bool is_old = from >= old_end || std::memcmp(sector, old, static_cast<size_t>(compared)) == 0;
            if (!is_old && !is_new) return false;
            if (!is_new) *all_new = false;
            if (!is_old) *all_old = false;
        }
    }
    return true;
}

void note(RecoveryReport *report, Recovery outcome) {
    if (report != nullptr) report->outcome = outcome;
}

}  // namespace

bool journal_beside(const char *dir, const struct stat &status, ByteBuf &out) {
    uint64_t h = 0xCBF29CE484222325ull;
    uint64_t parts[2] = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    for (uint64_t v : parts)
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    char name[48];
    std::snprintf(name, sizeof name, "/.asfkit-%016llx.journal", static_cast<unsigned long long>(h));
    out.clear();
    out.append(dir, std::strlen(dir));
    out.append(name, std::strlen(name) + 1);
    return out.ok();
}

bool is_edit_mark(const uint8_t *sector, int64_t n, EditMark *mark) {
    MarkRead read;
    if (!decode_mark(sector, n, read)) return false;
    if (mark != nullptr) *mark = read.mark;
    return true;
}

bool journal_image(int fd, const struct stat &status, uint64_t nonce, const InPlacePlan &plan, int64_t block,
                   ByteBuf &out) {
    Plan p;
    return build_journal(fd, status, nonce, plan, block, p, out) == Built::kOk;
}

bool mark_image(const struct stat &status, uint64_t nonce, uint32_t journal_crc, const char *journal, int64_t done,
                uint32_t next_crc, uint8_t out[kSector]) {
    Plan p;
    p.dev = static_cast<uint64_t>(status.st_dev);
    p.ino = static_cast<uint64_t>(status.st_ino);
    p.nonce = nonce;
    MarkState m;
    m.done = done;
    m.has_next = next_crc != 0;
    m.next_crc = next_crc;
    const char *recorded;
    bool beside;
    if (!mark_path(journal, recorded, beside)) return false;
    encode_mark(p, journal_crc, recorded, beside, m, out);
    return true;
}

CommitResult write_in_place(const InPlaceTarget &t, const InPlacePlan &in, const EditCall &call) {
    const struct stat &st = *t.status;
    if (t.journal == nullptr) {
        return report_failure(call.report, CommitResult::kInvalid, 0, "%s: no journal path was given", t.shown);
    }
    if (in.old_length < kSector || (in.copy_tail && in.old_length + in.shift < kSector) ||
        (!in.copy_tail && in.shift > 0 && in.move_from + in.shift < kSector)) {
        return report_failure(call.report, CommitResult::kInvalid, 0, "'%s' is too short to be rewritten in place",
                              t.shown);
    }
    int64_t block = in.copy_tail || in.shift >= kShiftBlock ? kShiftBlock : in.shift;
    if (call.hooks != nullptr && call.hooks->move_block > 0 && call.hooks->move_block < block)
        block = call.hooks->move_block;
    InPlaceEdit e(t.fd, call);
    e.journal_path = t.journal;
    const char *recorded;
    if (!mark_path(t.journal, recorded, e.beside)) {
        return report_failure(call.report, CommitResult::kInvalid, 0, "the journal's name '%s' is too long", t.journal);
    }
    e.journal_path = recorded;
    switch (build_journal(t.fd, st, fresh_nonce(st), in, block, e.plan, e.journal)) {
    case Built::kOk: break;
    case Built::kInvalid:
        return report_failure(call.report, CommitResult::kInvalid, 0, "%s: not an edit that can be made in place",
                              t.shown);
    case Built::kNoMemory: return report_failure(call.report, CommitResult::kNoMemory, 0, "out of memory");
    case Built::kReadFailed:
        return report_failure(call.report, CommitResult::kIoFailed, errno != 0 ? errno : EIO, "cannot read '%s'",
                              t.shown);
    }
    e.journal_crc = crc32_update(0, e.journal.data(), kHead);
    if (!e.allocate_block()) return report_failure(call.report, CommitResult::kNoMemory, 0, "out of memory");
    const Plan &p = e.plan;
    if (!within_size_limit(p.new_length) || !within_size_limit(p.length)) {
        return report_failure(call.report, CommitResult::kIoFailed, EFBIG,
                              "cannot rewrite '%s' in place (%lld bytes, journal %lld bytes)", t.shown,
                              static_cast<long long>(p.new_length), static_cast<long long>(p.length));
    }
    const struct timespec *mtime = in.keep_mtime ? &st.st_mtim : nullptr;

    // No asfkit reader has the file open while its bytes move.
    CommitResult readers = lock_out_readers(t.fd, t.shown, call);
    if (readers != CommitResult::kOk) return readers;
    struct ReadersBack {
        int fd;
        ~ReadersBack() { let_readers_in(fd); }
    } readers_back{t.fd};

    // 1. The journal, whole, synced, before the file is touched.
    if (!step_ok(call, EditStep::kWriteJournal)) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot create the journal '%s'", t.journal);
    }
    int jfd = ::open(t.journal, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (jfd < 0) {
        return report_failure(call.report, CommitResult::kIoFailed, errno, "cannot create the journal '%s'", t.journal);
    }
    bool ok = step_write(jfd, e.journal.data(), p.in_memory(), 0, call, EditStep::kWriteJournal);
    if (ok && p.copy) {
        // The copy, then the head again with its checksum: a journal cut
        // short anywhere before is torn (its checksums do not match).
        ok = e.write_copy(jfd);
        if (ok) {
            encode_head(p, static_cast<uint32_t>(load_le(e.journal.data() + 84, 4)), e.journal.data());
            ok = step_write(jfd, e.journal.data(), kHead, 0, call, EditStep::kWriteJournal);
        }
    }
    ok = ok && step_sync(jfd, call, EditStep::kSyncJournal);
    int err = errno;
    if (p.copy && ok) e.tail_fd = jfd;
    else ::close(jfd);
    e.journal_crc = crc32_update(0, e.journal.data(), kHead);
    if (ok && !sync_parent_dir(t.journal)) {
        ok = false;
        err = errno;
    }
    // The growth reserved (the length stays until the mark is there).
    if (ok && p.new_length > p.old_length) {
        if (!step_ok(call, EditStep::kExtend)) {
            ok = false;
            err = errno;
        }
#ifdef __linux__
        if (ok && ::fallocate(t.fd, FALLOC_FL_KEEP_SIZE, p.old_length, p.new_length - p.old_length) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
            ok = false;
            err = errno;
        }
#endif
    }
    if (!ok) {
        ::unlink(t.journal);
        return report_failure(call.report, CommitResult::kIoFailed, err,
                              "cannot write the journal '%s' (nothing written to '%s')", t.journal, t.shown);
    }

    // 2. The mark, the new length; synced. 3., 4. the move, the spans, the
    // first sector.
    ok = e.write_mark();
    bool marked = ok;
    if (!ok) {
        // Whether the refused write left anything: the first sector as it was
        // means the file was not touched.
        err = errno;
        uint8_t now[kSector];
        marked = !(read_exact(t.fd, now, kSector, 0) && std::memcmp(now, e.sector0(), kSector) == 0);
        errno = err;
    }
    if (ok && p.new_length > p.old_length) ok = step_ok(call, EditStep::kExtend) && sys_truncate(t.fd, p.new_length);
    ok = ok && e.sync() && e.finish_forward(mtime);
    err = errno;
    if (ok) {
        if (!e.sync()) {
            // Written; a power cut may still find the mark, which the kept
            // journal then completes.
            return report_failure(call.report, CommitResult::kNotSynced, errno,
                                  "'%s' is written but could not be synced to the disk (its journal '%s' is kept)",
                                  t.shown, t.journal);
        }
        if (!remove_journal(t.journal, call, false)) {
            return report_failure(call.report, CommitResult::kNotSynced, errno,
                                  "'%s' is written, but its journal '%s' could not be removed", t.shown, t.journal);
        }
        return CommitResult::kOk;
    }
    // A failure after the mark: back to the old file.
    if (!marked || e.undo(mtime)) {
        (void)remove_journal(t.journal, call);
        return report_failure(call.report, CommitResult::kIoFailed, err,
                              "cannot write '%s' in place; not written, the file is as it was", t.shown);
    }
    return report_failure(call.report, CommitResult::kNotSynced, err,
                          "cannot write '%s' in place, nor put it back: it keeps the mark of an unfinished edit and "
                          "its journal '%s', from which the next open with write access completes it",
                          t.shown, t.journal);
}

CommitResult complete_marked_edit(int fd, const struct stat &status, const char *shown, const char *journal,
                                  const EditCall &call, RecoveryReport *report) {
    note(report, Recovery::kKept);
    EditReport *line = report != nullptr ? &report->line : call.report;
    uint8_t first[kSector];
    MarkRead read;
    if (!read_exact(fd, first, kSector, 0) || !decode_mark(first, kSector, read)) {
        note(report, Recovery::kNone);
        return CommitResult::kOk;
    }
    if (!read.mark.readable || read.mark.dev != static_cast<uint64_t>(status.st_dev) ||
        read.mark.ino != static_cast<uint64_t>(status.st_ino)) {
        return report_failure(line, CommitResult::kBeingEdited, 0,
                              "'%s' holds the mark of an interrupted edit that names no journal of this file", shown);
    }
    const char *why = nullptr;
    int jfd = open_journal(journal, status, why);
    InPlaceEdit e(fd, call);
    bool trusted = jfd >= 0 && load_journal(jfd, status, e, why);
    if (jfd >= 0) ::close(jfd);
    if (trusted && (e.plan.nonce != read.mark.nonce || e.journal_crc != read.journal_crc)) {
        trusted = false;
        why = "it is not the journal the file's mark names";
    }
    int64_t length = sys_file_size(fd);
    if (trusted && length != e.plan.old_length && length != e.plan.new_length) {
        trusted = false;
        why = "the file's length is neither the old nor the new one";
    }
    bool all_old = false, all_new = false;
    if (trusted && !spans_old_or_new(fd, e, length, &all_old, &all_new)) {
        trusted = false;
        why = "the file holds bytes that are neither the old nor the new ones";
    }
    if (trusted && e.plan.shift > 0 && length == e.plan.old_length && read.state.done != 0) {
        trusted = false;
        why = "its move cannot have begun at the file's length";
    }
    if (!trusted) {
        return report_failure(line, CommitResult::kBeingEdited, 0,
                              "'%s' holds an interrupted edit whose journal '%s' is not applied: %s", shown, journal,
                              why != nullptr ? why : "it cannot be read");
    }
    e.journal_path = read.mark.journal;
    e.beside = read.mark.beside_file;
    e.mark = read.state;
    if (e.mark.done < 0 || e.mark.done > e.plan.blocks()) {
        return report_failure(line, CommitResult::kBeingEdited, 0,
                              "'%s' holds an interrupted edit whose mark counts blocks its journal has not", shown);
    }
    if (!e.allocate_block()) return report_failure(line, CommitResult::kNoMemory, 0, "out of memory");
    bool ok = (length == e.plan.new_length || (step_ok(call, EditStep::kExtend) && sys_truncate(fd, e.plan.new_length))) &&
              (e.plan.shift == 0 || e.settle_mark()) && e.finish_forward(nullptr) &&
              step_sync(fd, call, EditStep::kSyncInPlace);
    if (!ok) {
        return report_failure(line, CommitResult::kIoFailed, errno,
                              "cannot complete the interrupted edit of '%s' from its journal '%s' (both kept)", shown,
                              journal);
    }
    note(report, Recovery::kApplied);
    if (!remove_journal(journal, call)) {
        return report_failure(line, CommitResult::kOk, errno,
                              "the interrupted edit of '%s' is completed; its journal '%s' could not be removed", shown,
                              journal);
    }
    return report_failure(line, CommitResult::kOk, 0, "the interrupted edit of '%s' is completed from its journal '%s'",
                          shown, journal);
}

CommitResult clear_leftover_journal(int fd, const struct stat &status, const char *shown, const char *journal,
                                    const EditCall &call, RecoveryReport *report) {
    note(report, Recovery::kNone);
    EditReport *line = report != nullptr ? &report->line : call.report;
    struct stat st;
    if (::lstat(journal, &st) != 0) {
        if (errno == ENOENT) return CommitResult::kOk;
        note(report, Recovery::kKept);
        return report_failure(line, CommitResult::kBeingEdited, errno, "cannot look at the journal path '%s'", journal);
    }
    note(report, Recovery::kKept);
    const char *why = nullptr;
    int jfd = open_journal(journal, status, why);
    InPlaceEdit e(fd, call);
    bool ours = jfd >= 0 && load_journal(jfd, status, e, why);
    // A journal whose writing was cut short (empty, or its magic and less
    // than it states): the file is not marked, so it was not touched.
    bool torn = false;
    if (jfd >= 0 && !ours) {
        uint8_t magic[sizeof kMagic];
        struct stat jst;
        int64_t n = ::fstat(jfd, &jst) == 0 ? sys_pread(jfd, magic, sizeof magic, 0, sizeof magic) : -1;
        torn = n == 0 || (n > 0 && std::memcmp(magic, kMagic, static_cast<size_t>(n)) == 0 &&
                          (n < static_cast<int64_t>(sizeof kMagic) || std::strstr(why, "checksum") != nullptr ||
                           std::strstr(why, "not a journal") != nullptr || std::strstr(why, "length") != nullptr));
    }
    if (jfd >= 0) ::close(jfd);
    if (torn) {
        if (!remove_journal(journal, call)) {
            return report_failure(line, CommitResult::kIoFailed, errno, "cannot remove the torn journal '%s'",
                                  journal);
        }
        note(report, Recovery::kRemoved);
        return report_failure(line, CommitResult::kOk, 0,
                              "a torn journal '%s' was removed (its writing was cut short before '%s' was touched)",
                              journal, shown);
    }
    int64_t length = sys_file_size(fd);
    bool all_old = false, all_new = false;
    if (ours && !spans_old_or_new(fd, e, length, &all_old, &all_new)) ours = false, why = "the file holds other bytes";
    if (ours && !((all_old && length == e.plan.old_length) || (all_new && length == e.plan.new_length))) {
        ours = false;
        why = "the file is neither as it names it before nor after";
    }
    if (!ours) {
        return report_failure(line, CommitResult::kBeingEdited, 0,
                              "the journal path '%s' holds something else than a leftover journal of '%s' (%s): it is "
                              "left alone, and '%s' is not edited through it",
                              journal, shown, why != nullptr ? why : "it cannot be read", shown);
    }
    if (!remove_journal(journal, call)) {
        return report_failure(line, CommitResult::kIoFailed, errno, "cannot remove the leftover journal '%s'", journal);
    }
    note(report, Recovery::kRemoved);
    return report_failure(line, CommitResult::kOk, 0,
                          "a leftover journal '%s' of a %s edit of '%s' was removed (the file holds the %s bytes)",
                          journal, all_new ? "finished" : "abandoned", shown, all_new ? "new" : "old");
}

}  // namespace asfkit
