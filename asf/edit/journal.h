// The journaled in-place rewrite: a new header put over the old one, and
// when it is longer, everything behind the old header moved back by the
// difference, in a way that a kill or a power cut at any instant leaves a
// file that the next open makes whole.
//
// The journal, a file beside the user's file (or where a descriptor's
// caller names it), holds the new header and the plan before the file is
// touched; it is synced, then the file is written and synced, then the
// journal goes. Whoever opens the file and finds a whole journal naming it
// completes the rewrite from the journal (roll forward: the new header is
// in the journal, and the bytes behind the old one are still in the file or
// in the journal's block record). A journal that is torn (a crash while it
// was written, before the file was touched) or names another file is
// removed: the file is then as it was.
//
// The move runs from the end of the file backwards in blocks. Each block's
// new bytes go first to one of two records in the journal (alternating,
// each with its position, a sequence number and a checksum), which is
// synced, then over the file, which is synced: a block torn by a crash is
// written again from its record, and every block behind it is already in
// place, while the bytes the remaining blocks come from lie in front of the
// torn one, untouched.
//
// Layout, little-endian:
//   0   "ASFKJNL1"
//   8   CRC-32 of bytes 12..127
//   12  version (1)
//   16  the file's inode number
//   24  the file's length before, 32 its length after
//   40  the old header's size, 48 the new header's size
//   56  block size of the move, 60 CRC-32 of the bytes the journal holds
//   64  the span of the new header it holds: first, 72 end (all of it when
//       the rest moves; the bytes that change when the header keeps its size)
//   4096  those bytes of the new header
//   then, 4096-aligned, two block records of 64 + block bytes each:
//       "SLOT", CRC-32 of bytes 8..63 and the data, sequence, position,
//       length, then at 64 the block's new bytes.
#ifndef ASFKIT_ASF_EDIT_JOURNAL_H
#define ASFKIT_ASF_EDIT_JOURNAL_H

#include <cstdint>

#include "asf/edit/edit_steps.h"
#include "asf/pod_vec.h"

namespace asfkit {

struct RegionRewrite {
    int64_t old_length;   // the file's length now
    int64_t old_header;   // bytes [0, old_header) give way to header
    const uint8_t *header;
    int64_t header_size;  // >= old_header; the rest of the file moves back by the difference
    // A header of the same size: only [first, end) of it differs from the
    // old one, and only that is journaled and written (end 0: all of it).
    int64_t first = 0, end = 0;
};

// Headers up to this size are written over the old one of the same size by
// one write, without a journal: a page reaches the disk whole or not at all
// on the file systems Android and Linux use.
constexpr int64_t kUnjournaledWrite = 4096;

// The block of a moving commit's copy of the data.
constexpr int64_t kMoveBlock = 1 << 20;
// The block of the in-place move: each costs a journal record and two
// syncs. Moving 200 MB behind a header took 1.2 s in 1 MiB blocks, 1.0 s in
// 4 MiB and 0.72 s in 8 MiB (medians of three on one disk; the same edit
// through a new file and a rename: 0.18 s).
constexpr int64_t kShiftBlock = 8 << 20;

// The whole rewrite through the journal at journal (which must not exist or
// be a leftover to replace). fd is the locked user's file; path names it in
// messages. CommitResult::kOk; CommitResult::kIoFailed when it failed before the file
// was touched (the file as it was, the journal removed); CommitResult::kNotSynced
// when a write or sync of the file failed after that (the journal kept, so
// that the next open completes the edit).
CommitResult journaled_rewrite(int fd, const char *path, const char *journal, const RegionRewrite &plan, const EditCall &call);

// Completes or discards a journal at journal for the locked file fd.
// CommitResult::kOk (no journal, a journal that does not apply and was removed,
// or one applied: *applied says which), CommitResult::kIoFailed (a journal that
// applies could not be applied; kept for the next try).
CommitResult recover_journal(int fd, const char *path, const char *journal, const EditCall &call, bool *applied);

// The bytes of a journal as a commit writes it before touching the file
// (its head and the new header, no block record yet), and of a block
// record at slot (0 or 1): for the tests and the fuzz target, which build
// journals of their own, whole or damaged, to recover from.
bool journal_image(uint64_t inode, const RegionRewrite &plan, ByteBuf &out);
int64_t journal_slot_at(const RegionRewrite &plan, int slot);
bool journal_slot_image(uint64_t seq, int64_t pos, const uint8_t *data, int64_t len, ByteBuf &out);

}  // namespace asfkit

#endif
