// The file under repair read forward in large blocks: the planner asks for
// the bytes of one packet (or one object header) at a time, mostly in file
// order, and gets a pointer into the block instead of a transfer per field.
// Holes of a sparse file (where the stream can tell) are not read: their
// zeros are written into the block, and the walk asks where they end.
#ifndef ASFKIT_ASF_REPAIR_SOURCE_WINDOW_H
#define ASFKIT_ASF_REPAIR_SOURCE_WINDOW_H

#include <asfkit/xmedia.h>

#include <cstddef>
#include <cstdint>

namespace asfkit {

class SourceWindow {
public:
    // The block is 256 KiB, or the largest request plus a quarter of that
    // where packets are larger: small enough to stay in the processor's
    // cache between the read that fills it and the walk over its packets
    // (a walk of a 200 MB file took 1.52-1.57x one read of it with 256 KiB,
    // 1.69-1.79x with 4 MiB: medians of 15 rounds, sides alternating, on a
    // loaded machine).
    static constexpr size_t kBlock = size_t{256} << 10;

    SourceWindow(xmedia_io_t *io, int64_t length) : io_(io), length_(length) {}
    ~SourceWindow();
    SourceWindow(const SourceWindow &) = delete;
    SourceWindow &operator=(const SourceWindow &) = delete;

    int64_t length() const { return length_; }
    // The file's length, once it is known (nothing is read before).
    void set_length(int64_t length) { length_ = length; }
    // The n bytes at pos, or null when the file does not hold them all, when
    // reading fails (failed() tells) or when memory is exhausted (no_memory()).
    const uint8_t *at(int64_t pos, size_t n) {
        // Asked once per packet: the bytes at hand answer without a call.
        if (pos >= base_ && pos <= length_ && static_cast<uint64_t>(pos - base_) + n <= len_ &&
            static_cast<uint64_t>(length_ - pos) >= n)
            return buf_ + (pos - base_);
        return at_slow(pos, n);
    }
    // Where the bytes from pos on stop being a hole of the file (zeros it
    // stores no blocks for; xmedia/buffered_io.h): pos when the byte at pos
    // is stored, or when the stream cannot tell; at most the length.
    int64_t present_from(int64_t pos);
    bool failed() const { return failed_; }
    bool no_memory() const { return no_memory_; }

private:
    const uint8_t *at_slow(int64_t pos, size_t n);
    bool fill(int64_t pos, size_t n);
    bool read_into(int64_t from, int64_t end);
    // The first hole at or after pos, remembered (a block holds at most the
    // start of a hole: the rest of it is asked for again).
    bool hole_after(int64_t pos);

    xmedia_io_t *io_;
    int64_t length_;
    uint8_t *buf_ = nullptr;
    size_t cap_ = 0;
    int64_t base_ = 0;
    size_t len_ = 0;
    bool failed_ = false;
    bool no_memory_ = false;
    int64_t hole_from_ = -1;  // the last hole learned: [hole_from_, hole_to_)
    int64_t hole_to_ = -1;
    int64_t holes_known_from_ = -1;  // no hole starts in [holes_known_from_, hole_from_)
};

}  // namespace asfkit

#endif
