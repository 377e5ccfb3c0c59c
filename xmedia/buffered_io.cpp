// Buffered stream over a descriptor. The position lives here, not in the
// descriptor: every transfer is positioned (pread/pwrite), so position
// queries and seeks cost no system call, and the descriptor's own offset is
// never used or moved (which matters for a descriptor the caller keeps).
//
// Reads are served from one read-ahead window; a request at least as large
// as the window goes straight into the caller's block. A fill that does not
// follow on from the window (a seek elsewhere) reads little, since a seek is
// often followed by a few small reads (a packet header, an index probe);
// fills that follow on grow back to the full read-ahead. Writes go straight to
// the file and update whatever part of the window they overlap, so a read
// after a write sees the written bytes and nothing waits for the close.
#include "xmedia/buffered_io.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "xmedia/alloc.h"
#include "xmedia/sys_io.h"

namespace asfkit {

namespace {

struct BufferedFile {
    int fd;
    bool owns_fd;
    int64_t origin;    // the descriptor's offset at stream position 0
    int64_t pos;       // the stream's position
    int64_t base;      // stream position of window[0]
    int64_t fill;      // valid bytes in the window
    int64_t capacity;
    int64_t next_fill;  // bytes the next fill asks for, up to capacity
    int64_t read_end;   // stream position where the last transfer ended
    uint8_t *window;
};

// The record, the state and the window in one block.
struct Block {
    xmedia_io_t io;
    BufferedFile file;
};

BufferedFile &state(xmedia_io_t *io) { return *static_cast<BufferedFile *>(io->handle); }

int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// The first fill after a seek elsewhere, and the factor by which each fill
// that follows on grows. Measured on key seeks (100 targets, then the key
// object read; medians of 3 runs): on a wmv2 file of 3200-byte packets
// 16 KiB doubling 29 us per seek, 8 KiB 31, 32 KiB 32, 16 KiB times four 32,
// always 128 KiB 36; on wmav2 of 512-byte packets 9.5 against 21.8.
constexpr int64_t kFirstFill = 16 * 1024;
constexpr int64_t kFillGrowth = 2;

// Bytes of the window from pos on.
int64_t in_window(const BufferedFile &f) {
    return f.pos >= f.base && f.pos < f.base + f.fill ? f.base + f.fill - f.pos : 0;
}

int buffered_read(xmedia_io_t *io, void *buf, int size) {
    if (size < 0) return -1;
    BufferedFile &f = state(io);
    auto *out = static_cast<uint8_t *>(buf);
    int64_t done = min64(in_window(f), size);
    if (done > 0) {
        std::memcpy(out, f.window + (f.pos - f.base), static_cast<size_t>(done));
        f.pos += done;
    }
    int64_t want = size - done;
    if (want == 0) return size;
    int64_t got;
    if (want >= f.capacity) {
        got = sys_pread(f.fd, out + done, want, f.origin + f.pos, want);
        if (got > 0) {
            f.read_end = f.pos + got;
            f.next_fill = f.capacity;
        }
    } else {
        // Following on: the fill starts no farther than one read-ahead
        // beyond where the last transfer ended (a walk that hops over media,
        // or a large read straight into the caller's block, counts).
        const bool follows = f.pos >= f.read_end && f.pos - f.read_end <= f.capacity;
        int64_t ask = follows ? min64(f.next_fill * kFillGrowth, f.capacity) : min64(kFirstFill, f.capacity);
        if (ask < want) ask = want;
        f.next_fill = ask;
        got = sys_pread(f.fd, f.window, ask, f.origin + f.pos, want);
        f.base = f.pos;
        f.fill = got > 0 ? got : 0;
        f.read_end = f.pos + f.fill;
        if (got > want) got = want;
        if (got > 0) std::memcpy(out + done, f.window, static_cast<size_t>(got));
    }
    if (got < 0) return done > 0 ? static_cast<int>(done) : -1;
    f.pos += got;
    return static_cast<int>(done + got);
}

int buffered_write(xmedia_io_t *io, const void *buf, int size) {
    if (size < 0) return -1;
    BufferedFile &f = state(io);
    int64_t n = sys_pwrite(f.fd, buf, size, f.origin + f.pos);
    if (n <= 0) return static_cast<int>(n);
    // The part of the window the write covered now holds the new bytes.
    int64_t from = f.pos > f.base ? f.pos : f.base;
    int64_t to = min64(f.pos + n, f.base + f.fill);
    if (from < to) {
        std::memcpy(f.window + (from - f.base), static_cast<const uint8_t *>(buf) + (from - f.pos),
                    static_cast<size_t>(to - from));
    }
    f.pos += n;
    return static_cast<int>(n);
}

int64_t buffered_seek(xmedia_io_t *io, int64_t offset, int whence) {
    BufferedFile &f = state(io);
    // The position query that every xmedia_io_seek makes first.
    if (offset == 0 && whence == SEEK_CUR) return f.pos;
    int64_t from;
    switch (whence) {
        case SEEK_SET: from = 0; break;
        case SEEK_CUR: from = f.pos; break;
        case SEEK_END: {
            int64_t size = sys_file_size(f.fd);
            if (size < 0) return -1;
            from = size - f.origin;
            break;
        }
        default: return -1;
    }
    // The target, and the descriptor's offset it stands for, must be valid.
    if ((offset > 0 && from > INT64_MAX - offset) || (offset < 0 && from < -offset)) return -1;
    if (from + offset > INT64_MAX - f.origin) return -1;
    f.pos = from + offset;
    return f.pos;
}

}  // namespace

xmedia_io_t *buffered_open(int fd, bool owns_fd, int64_t origin, int capacity) {
    void *mem = mem_alloc(sizeof(Block) + static_cast<size_t>(capacity));
    if (mem == nullptr) {
        if (owns_fd) ::close(fd);
        return nullptr;
    }
    Block *b = new (mem) Block{};
    b->file = BufferedFile{fd, owns_fd, origin, 0, 0, 0, capacity, capacity, 0, static_cast<uint8_t *>(mem) + sizeof(Block)};
    b->io.handle = &b->file;
    b->io.read = buffered_read;
    b->io.write = buffered_write;
    b->io.seek = buffered_seek;
    return &b->io;
}

void buffered_close(xmedia_io_t *io) {
    if (io == nullptr) return;
    if (state(io).owns_fd) ::close(state(io).fd);
    mem_free(io);  // the record is the head of its block
}

TruncateResult buffered_truncate(xmedia_io_t *io, int64_t length) {
    if (io->read != buffered_read) return TruncateResult::Unsupported;
    BufferedFile &f = state(io);
    if (length < 0 || length > INT64_MAX - f.origin || !sys_truncate(f.fd, f.origin + length)) {
        return TruncateResult::Failed;
    }
    // Bytes cut off must not be served again; a longer file reads zeros
    // beyond the window, which the next refill brings.
    if (f.base + f.fill > length) f.fill = length > f.base ? length - f.base : 0;
    return TruncateResult::Done;
}

}  // namespace asfkit
