/*
 * Streams a planned repair to the caller's sink. The original is first checked against the plan,
 * so a changed file is refused before the sink gets a byte. Pieces then go out in plan order, so
 * their order alone fixes the layout of the output. One heap block serves both the check and the
 * copying.
 */
#include "asf/repair/repair_writer.h"

#include <cstdio>
#include <cstring>

#include "xmedia/alloc.h"

namespace asfkit {

namespace {

// Loops because one read may return fewer bytes than asked; an end of file before n bytes counts
// as failure.
bool read_at(xmedia_io_t *io, int64_t pos, uint8_t *buf, int64_t n) {
    if (xmedia_io_seek(io, pos, SEEK_SET) != pos) return false;
    for (int64_t done = 0; done < n;) {
        // The cap of 1 GiB keeps the cast to int below from overflowing.
        int64_t part = n - done < (1 << 30) ? n - done : (1 << 30);
        int64_t got = xmedia_io_read(io, buf + done, static_cast<int>(part));
        if (got <= 0) return false;
        done += got;
    }
    return true;
}

// The original as planned: its length and its header bytes.
int same_original(const RepairPlan &plan, uint8_t *block) {
    // The cheap length test comes first; the header bytes are then compared block by block.
    if (xmedia_io_seek(plan.io, 0, SEEK_END) != plan.source_length) return ASF_REPAIR_CHANGED;
    const uint8_t *head = plan.original_head.data();
    const int64_t size = static_cast<int64_t>(plan.original_head.size());
    for (int64_t done = 0; done < size;) {
        int64_t part = size - done < kRepairCopyBlock ? size - done : kRepairCopyBlock;
        if (!read_at(plan.io, done, block, part)) return ASF_REPAIR_IO_FAILED;
        if (std::memcmp(block, head + done, static_cast<size_t>(part)) != 0) return ASF_REPAIR_CHANGED;
        done += part;
    }
    return ASF_REPAIR_OK;
}

}  // namespace

int write_repaired(const RepairPlan &plan, asf_repair_write_fn write, void *user, asf_repair_progress_fn progress,
                   void *progress_user) {
    MemPtr<uint8_t> block(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(kRepairCopyBlock))));
    if (block == nullptr) return ASF_REPAIR_NO_MEMORY;
    int r = same_original(plan, block.get());
    if (r != ASF_REPAIR_OK) return r;
    // Only handed to progress: done ends at total when the lengths of the pieces add up to the
    // planned size.
    const int64_t total = plan.report.repaired_size;
    int64_t done = 0;
    for (const RepairPiece &piece : plan.pieces) {
        if (piece.fresh) {
            // Fresh bytes are already in memory, so they go out in one call whatever their length.
            if (write(user, plan.fresh.data() + piece.from, static_cast<size_t>(piece.length)) != 0)
                return ASF_REPAIR_IO_FAILED;
            done += piece.length;
            if (progress != nullptr) progress(progress_user, done, total);
            continue;
        }
        // A kept range of 2.5 MiB goes out as 1, 1 and 0.5 MiB, with progress after each; an empty
        // one makes no call.
        for (int64_t at = 0; at < piece.length;) {
            int64_t part = piece.length - at < kRepairCopyBlock ? piece.length - at : kRepairCopyBlock;
            if (!read_at(plan.io, piece.from + at, block.get(), part)) return ASF_REPAIR_IO_FAILED;
            if (write(user, block.get(), static_cast<size_t>(part)) != 0) return ASF_REPAIR_IO_FAILED;
            at += part;
            done += part;
            if (progress != nullptr) progress(progress_user, done, total);
        }
    }
    return ASF_REPAIR_OK;
}

}  // namespace asfkit
