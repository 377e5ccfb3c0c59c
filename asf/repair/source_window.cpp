/*
 * Serves ranges of a file out of one sliding buffer, where buf_ holds the file's bytes [base_,
 * base_ + len_). A request that at() cannot answer goes to at_slow, which checks it against the
 * length and has fill move the buffer to start at pos; read_into then tops it up, writing zeros
 * for holes that hole_after reports. A fill may move or free the buffer, so a returned pointer
 * holds only until the next request.
 */
#include "asf/repair/source_window.h"

#include <cstdio>
#include <cstring>

#include "xmedia/alloc.h"
#include "xmedia/buffered_io.h"

namespace asfkit {

SourceWindow::~SourceWindow() { mem_free(buf_); }

const uint8_t *SourceWindow::at_slow(int64_t pos, size_t n) {
    if (pos < 0 || pos > length_ || static_cast<uint64_t>(length_ - pos) < n) return nullptr;
    if (pos >= base_ && static_cast<uint64_t>(pos - base_) + n <= len_) return buf_ + (pos - base_);
    // Both flags stay set: after a failed read or allocation no further read is tried, though
    // bytes at hand are still served.
    if (failed_ || no_memory_ || !fill(pos, n)) return nullptr;
    return buf_ + (pos - base_);
}

bool SourceWindow::hole_after(int64_t pos) {
    // The remembered answer covers positions up to the hole's end. After asking at 200 and
    // learning the hole [1000, 5000), positions 200 to 4999 need no new query, and 5000 does.
    if (pos >= holes_known_from_ && pos < hole_to_) return hole_from_ >= 0;
    int64_t from = 0, to = 0;
    if (!buffered_hole(io_, pos, &from, &to)) {
        // None from pos to the end (or the stream cannot tell).
        holes_known_from_ = pos;
        hole_from_ = -1;
        // With this end, later positions also take the remembered "none".
        hole_to_ = INT64_MAX;
        return false;
    }
    holes_known_from_ = pos;
    hole_from_ = from;
    hole_to_ = to < length_ ? to : length_;
    return true;
}

int64_t SourceWindow::present_from(int64_t pos) {
    if (pos < 0 || pos >= length_) return pos;
    // The hole found may lie ahead of pos. For [1000, 5000), 900 returns 900 and 1200 returns
    // 5000.
    if (hole_after(pos) && pos >= hole_from_) return hole_to_;
    return pos;
}

// Reads [from, end) into the block behind its bytes; the holes in it are
// zeros written, not read.
bool SourceWindow::read_into(int64_t from, int64_t end) {
    // The caller keeps end within the buffer's capacity. len_ grows with each part, so bytes read
    // before a failure remain valid.
    while (from < end) {
        int64_t stored_end = end;
        if (hole_after(from)) {
            if (from >= hole_from_) {
                const int64_t zeros = (hole_to_ < end ? hole_to_ : end) - from;
                std::memset(buf_ + len_, 0, static_cast<size_t>(zeros));
                len_ += static_cast<size_t>(zeros);
                from += zeros;
                continue;
            }
            // A stored run ends where the next hole starts; the outer loop then fills that hole.
            if (hole_from_ < end) stored_end = hole_from_;
        }
        // Zeros written for a hole do not move the stream, so each stored run needs its own seek.
        if (xmedia_io_seek(io_, from, SEEK_SET) != from) {
            failed_ = true;
            return false;
        }
        while (from < stored_end) {
            int64_t part = stored_end - from < (1 << 30) ? stored_end - from : (1 << 30);
            int64_t got = xmedia_io_read(io_, buf_ + len_, static_cast<int>(part));
            if (got <= 0) {
                failed_ = true;
                return false;
            }
            len_ += static_cast<size_t>(got);
            from += got;
        }
    }
    return true;
}

// Reads from pos on; the bytes of the block still ahead of pos are moved to
// its front rather than read again (a scan over damage asks for every byte).
bool SourceWindow::fill(int64_t pos, size_t n) {
    // Requests above 192 KiB enlarge the block: n of 100 KiB keeps 256 KiB, n of 300 KiB asks for
    // 375 KiB.
    size_t want = n + kBlock / 4 > kBlock ? n + kBlock / 4 : kBlock;
    if (want > cap_) {
        void *grown = mem_alloc(want);
        if (grown == nullptr) {
            // The old buffer and its bounds are still intact here.
            no_memory_ = true;
            return false;
        }
        size_t keep = 0;
        if (pos >= base_ && static_cast<uint64_t>(pos - base_) < len_) {
            keep = len_ - static_cast<size_t>(pos - base_);
            std::memcpy(grown, buf_ + (pos - base_), keep);
        }
        mem_free(buf_);
        buf_ = static_cast<uint8_t *>(grown);
        cap_ = want;
        base_ = pos;
        len_ = keep;
    } else if (pos >= base_ && static_cast<uint64_t>(pos - base_) < len_) {
        size_t from = static_cast<size_t>(pos - base_);
        // The two ranges can overlap, hence memmove.
        std::memmove(buf_, buf_ + from, len_ - from);
        len_ -= from;
        base_ = pos;
    } else {
        // pos lies before the block or past its bytes, so nothing can be reused.
        base_ = pos;
        len_ = 0;
    }
    int64_t end = length_ - base_ < static_cast<int64_t>(cap_) ? length_ : base_ + static_cast<int64_t>(cap_);
    int64_t from = base_ + static_cast<int64_t>(len_);
    if (from < end && !read_into(from, end)) return false;
    // base_ equals pos by now, so this asks whether n bytes are at hand.
    return static_cast<uint64_t>(pos - base_) + n <= len_;
}

}  // namespace asfkit
