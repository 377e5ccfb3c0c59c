// Buffered stream over a descriptor, or over a caller's positioned reader.
// The position lives here, not in the descriptor: every transfer is
// positioned (pread/pwrite), so position queries and seeks cost no system
// call, and the descriptor's own offset is never used or moved (which
// matters for a descriptor the caller keeps). A stream may show a part of
// its file only (an asset inside a package): its positions count from the
// part's start, and nothing is read beyond its end.
//
// Reads are served from one read-ahead window; a request at least as large
// as the window goes straight into the caller's block. The first fill, and
// the first after a seek elsewhere, reads little: an open is followed by a
// header of a few KiB, a seek by a few small reads (a packet header, an
// index probe). Fills that go on where the last ended double up to the full
// read-ahead. What a request itself asks for does not count towards the
// growth, so that a large value read (a picture in the header) does not make
// the fill behind it a large one. Writes go straight to the file and update
// whatever part of the window they overlap, so a read after a write sees the
// written bytes and nothing waits for the close.
#include "xmedia/buffered_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "xmedia/alloc.h"
#include "xmedia/posix_io.h"
#include "xmedia/stream_view.h"
#include "xmedia/sys_io.h"
#include "xmedia/truncate.h"

namespace asfkit {

namespace {

struct BufferedFile {
    int fd;             // -1 for a stream over a reader
    bool owns_fd;
    bool read_only;
    PositionedReader reader;  // read_at null: the descriptor
    int64_t origin;    // the descriptor's offset at stream position 0
    int64_t end;       // the stream's end (INT64_MAX: the file's own)
    int64_t pos;       // the stream's position
    int64_t base;      // stream position of window[0]
    int64_t fill;      // valid bytes in the window
    int64_t capacity;
    int64_t next_fill;  // read-ahead of the last fill, which the next doubles
    int64_t read_end;   // stream position where the last transfer ended
    int64_t expect_at;  // buffered_expect: a fill in [expect_at, expect_end)
    int64_t expect_end; // reads up to expect_end (0: nothing expected)
    uint64_t generation;  // of the window's bytes (stream_view.h), from 1
    uint8_t *window;
    uint8_t *head;      // the first kFirstFill bytes of the stream, once read
    int64_t head_len;
    int lock_fd;        // a description of the file holding the readers' lock (-1: none), closed with the stream
    bool offset_free;   // the descriptor's offset is nobody else's (buffered_hole may move it)
};

// The record, the state, the window and the head in one block.
struct Block {
    xmedia_io_t io;
    BufferedFile file;
};

BufferedFile &state(xmedia_io_t *io) { return *static_cast<BufferedFile *>(io->handle); }

int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// The first fill, of a stream and after a seek elsewhere, and the factor by
// which each fill that goes on from where the last ended grows. 4 KiB is
// what the header of a typical music file takes, and what its header is
// read again in (the tag reader walks it once more); a header-only open of
// 128 KiB took 10.5 us, of 4 KiB 6.8. Key seeks (make bench, 100 targets,
// medians of 5 rounds, three runs side by side on a busy machine) were
// within the noise of a first fill of 16 KiB, at most 10 % slower on the
// precise seek of 3200-byte packets; a scanner's open, duration, tags and
// cover read 108 KiB for a header of 40 KiB with 16 KiB, 55 KiB with 4 KiB.
constexpr int64_t kFirstFill = 4 * 1024;
constexpr int64_t kFillGrowth = 2;

// Up to n bytes at stream position `at`, at least `least` unless the end
// comes first; nothing at or beyond the stream's end.
int64_t read_at(const BufferedFile &f, void *p, int64_t n, int64_t at, int64_t least) {
    if (at >= f.end) return 0;
    if (n > f.end - at) n = f.end - at;
    if (least > n) least = n;
    if (f.reader.read_at != nullptr) return f.reader.read_at(f.reader.self, p, n, at, least);
    return sys_pread(f.fd, p, n, f.origin + at, least);
}

// Bytes of the window from pos on.
int64_t in_window(const BufferedFile &f) {
    return f.pos >= f.base && f.pos < f.base + f.fill ? f.base + f.fill - f.pos : 0;
}

// The file's first bytes are read more than once (the header walk, then the
// tag reader's): the first fill at position 0 is kept beside the window.
void keep_head(BufferedFile &f) {
    if (f.head_len > 0 || f.base != 0 || f.fill == 0) return;
    f.head_len = min64(f.fill, kFirstFill);
    std::memcpy(f.head, f.window, static_cast<size_t>(f.head_len));
}

// Refills the window from the position with at least `want` bytes (fewer
// at the end): going on where the last transfer ended (a large read
// straight into the caller's block counts) doubles the fill; a hop forward
// within one read-ahead (a walk over media, a header object passed over)
// keeps it; anywhere else starts small again. The count, -1 on failure.
int64_t fill(BufferedFile &f, int64_t want) {
    // A view that needs more than the window's rest (stream_view.h) fills
    // from inside the window: that goes on as well.
    const bool goes_on = f.pos == f.read_end || (f.pos > f.base && f.pos < f.read_end);
    const bool hops = f.pos > f.read_end && f.pos - f.read_end <= f.capacity;
    int64_t ahead = min64(kFirstFill, f.capacity);
    if (goes_on) ahead = min64(f.next_fill * kFillGrowth, f.capacity);
    if (hops) ahead = f.next_fill;
    const int64_t grown = ahead;
    if (f.expect_end > 0) {
        // What is expected from here on, larger or smaller than the growth
        // would read; the growth goes on from the larger.
        if (f.pos >= f.expect_at && f.pos < f.expect_end) ahead = min64(f.expect_end - f.pos, f.capacity);
        f.expect_end = 0;  // one fill is told, whether it came where expected or not
    }
    f.next_fill = ahead > grown ? ahead : grown;
    const int64_t ask = ahead < want ? want : ahead;
    const int64_t got = read_at(f, f.window, ask, f.pos, want);
    f.base = f.pos;
    f.fill = got > 0 ? got : 0;
    f.read_end = f.pos + f.fill;
    ++f.generation;
    keep_head(f);
    return got;
}

int buffered_read(xmedia_io_t *io, void *buf, int size) {
    if (size < 0) return -1;
    BufferedFile &f = state(io);
    auto *out = static_cast<uint8_t *>(buf);
    int64_t done = 0;
    // The window, else the kept head; the window again where the head ends.
    for (;;) {
        int64_t n = in_window(f);
        const uint8_t *from = f.window + (f.pos - f.base);
        if (n == 0 && f.pos >= 0 && f.pos < f.head_len) {
            n = f.head_len - f.pos;
            from = f.head + f.pos;
        }
        if (n == 0) break;
        n = min64(n, size - done);
        std::memcpy(out + done, from, static_cast<size_t>(n));
        f.pos += n;
        done += n;
        if (done == size) return size;
    }
    int64_t want = size - done;
    int64_t got;
    if (want >= f.capacity) {
        got = read_at(f, out + done, want, f.pos, want);
        if (got > 0) f.read_end = f.pos + got;
    } else {
        got = fill(f, want);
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
    if (f.read_only) {
        errno = EBADF;
        return -1;
    }
    int64_t n = sys_pwrite(f.fd, buf, size, f.origin + f.pos);
    if (n <= 0) return static_cast<int>(n);
    // The parts of the window and the head the write covered now hold the
    // new bytes.
    int64_t from = f.pos > f.base ? f.pos : f.base;
    int64_t to = min64(f.pos + n, f.base + f.fill);
    if (from < to) {
        std::memcpy(f.window + (from - f.base), static_cast<const uint8_t *>(buf) + (from - f.pos),
                    static_cast<size_t>(to - from));
    }
    to = min64(f.pos + n, f.head_len);
    if (f.pos < to) std::memcpy(f.head + f.pos, buf, static_cast<size_t>(to - f.pos));
    ++f.generation;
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
            if (f.reader.read_at != nullptr) {
                from = f.end;
                break;
            }
            int64_t size = sys_file_size(f.fd);
            if (size < 0) return -1;
            // A part ends where the file does if the file is the shorter.
            from = size > f.origin ? size - f.origin : 0;
            if (from > f.end) from = f.end;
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

namespace {

xmedia_io_t *open_block(const BufferedFile &file) {
    void *mem = mem_alloc(sizeof(Block) + static_cast<size_t>(file.capacity) + kFirstFill);
    if (mem == nullptr) return nullptr;
    Block *b = new (mem) Block{};
    b->file = file;
    b->file.window = static_cast<uint8_t *>(mem) + sizeof(Block);
    b->file.head = b->file.window + file.capacity;
    b->io.handle = &b->file;
    b->io.read = buffered_read;
    b->io.write = buffered_write;
    b->io.seek = buffered_seek;
    return &b->io;
}

// A fresh state: nothing read, the first fill kFirstFill.
BufferedFile fresh(int fd, bool owns_fd, bool read_only, int64_t origin, int64_t end, int capacity) {
    return BufferedFile{fd, owns_fd, read_only, PositionedReader{nullptr, nullptr, nullptr}, origin, end, 0, 0, 0, capacity,
                        kFirstFill / kFillGrowth, 0, 0, 0, 1, nullptr, nullptr, 0, -1, false};
}

}  // namespace

xmedia_io_t *buffered_open(int fd, bool owns_fd, int64_t origin, int capacity) {
    xmedia_io_t *io = open_block(fresh(fd, owns_fd, false, origin, INT64_MAX, capacity));
    if (io == nullptr && owns_fd) ::close(fd);
    if (io != nullptr) state(io).offset_free = owns_fd;
    return io;
}

xmedia_io_t *buffered_open_range(int fd, int64_t origin, int64_t length, int capacity) {
    return open_block(fresh(fd, false, true, origin, length < 0 ? INT64_MAX : length, capacity));
}

xmedia_io_t *buffered_open_reader(PositionedReader reader, int64_t length, int capacity) {
    BufferedFile file = fresh(-1, false, true, 0, length, capacity);
    file.reader = reader;
    xmedia_io_t *io = open_block(file);
    if (io == nullptr && reader.release != nullptr) reader.release(reader.self);
    return io;
}

bool buffered_view(xmedia_io_t *io, int64_t least, int64_t most, StreamView *out) {
    if (io == nullptr || io->read != buffered_read || least <= 0 || most < least) return false;
    BufferedFile &f = state(io);
    if (f.pos < 0 || least > f.capacity) return false;
    if (in_window(f) < least) {
        if (f.pos < f.head_len && f.head_len - f.pos >= least) {
            out->data = f.head + f.pos;
            out->size = min64(f.head_len - f.pos, most);
            out->generation = f.generation;
            return true;
        }
        if (fill(f, least) <= 0) return false;
    }
    out->data = f.window + (f.pos - f.base);
    out->size = min64(in_window(f), most);
    out->generation = f.generation;
    return true;
}

uint64_t buffered_generation(xmedia_io_t *io) {
    return io != nullptr && io->read == buffered_read ? state(io).generation : 0;
}

void buffered_offset_free(xmedia_io_t *io) {
    if (io != nullptr && io->read == buffered_read && state(io).fd >= 0) state(io).offset_free = true;
}

bool buffered_hole(xmedia_io_t *io, int64_t pos, int64_t *from, int64_t *to) {
    if (io == nullptr || io->read != buffered_read || pos < 0) return false;
    const BufferedFile &f = state(io);
#ifdef SEEK_HOLE
    // A description whose offset is ours: the stream's descriptor when no
    // one else moves its offset, else the readers' lock's own description.
    const int probe = f.fd >= 0 && f.offset_free ? f.fd : f.lock_fd;
    if (probe < 0 || pos > INT64_MAX - f.origin || pos >= f.end) return false;
    // Any failure (a file system that cannot tell, ENXIO at the end): no hole known.
    const off_t hole = ::lseek(probe, static_cast<off_t>(f.origin + pos), SEEK_HOLE);
    if (hole < 0 || static_cast<int64_t>(hole) - f.origin >= f.end) return false;
    const off_t data = ::lseek(probe, hole, SEEK_DATA);
    // ENXIO: the hole runs to the end of the file.
    if (data < 0 && errno != ENXIO) return false;
    const int64_t end = data < 0 ? f.end : min64(static_cast<int64_t>(data) - f.origin, f.end);
    *from = static_cast<int64_t>(hole) - f.origin;
    *to = end;
    return *to > *from;
#else
    (void)f;
    (void)from;
    (void)to;
    return false;
#endif
}

void buffered_expect(xmedia_io_t *io, int64_t at, int64_t bytes) {
    if (io == nullptr || io->read != buffered_read || at < 0 || bytes <= 0 || at > INT64_MAX - bytes) return;
    BufferedFile &f = state(io);
    f.expect_at = at;
    f.expect_end = at + bytes;
}

int64_t buffered_read_aside(xmedia_io_t *io, void *buf, int64_t n, int64_t at, int64_t least) {
    if (io == nullptr || io->read != buffered_read) return -2;
    if (at < 0 || n < 0) return -1;
    return read_at(state(io), buf, n, at, least);
}

void buffered_close(xmedia_io_t *io) {
    if (io == nullptr) return;
    if (state(io).owns_fd) ::close(state(io).fd);
    if (state(io).lock_fd >= 0) ::close(state(io).lock_fd);
    const PositionedReader &reader = state(io).reader;
    if (reader.release != nullptr) reader.release(reader.self);
    mem_free(io);  // the record is the head of its block
}

void buffered_hold_lock(xmedia_io_t *io, int lock_fd) {
    if (io != nullptr && io->read == buffered_read) state(io).lock_fd = lock_fd;
    else if (lock_fd >= 0) ::close(lock_fd);
}

TruncateResult buffered_truncate(xmedia_io_t *io, int64_t length) {
    if (io->read != buffered_read || state(io).read_only) return TruncateResult::Unsupported;
    BufferedFile &f = state(io);
    if (length < 0 || length > INT64_MAX - f.origin || !sys_truncate(f.fd, f.origin + length)) {
        return TruncateResult::Failed;
    }
    // Bytes cut off must not be served again; a longer file reads zeros
    // beyond the window, which the next refill brings.
    if (f.base + f.fill > length) f.fill = length > f.base ? length - f.base : 0;
    if (f.head_len > length) f.head_len = length;
    ++f.generation;
    return TruncateResult::Done;
}

// The library's file streams are the posix stream and the buffered ones.
TruncateResult truncate_stream(xmedia_io_t *io, int64_t length) {
    TruncateResult r = posix_truncate(io, length);
    return r != TruncateResult::Unsupported ? r : buffered_truncate(io, length);
}

StreamFile stream_file(xmedia_io_t *io) {
    StreamFile file;
    file.fd = posix_descriptor(io);
    if (file.fd >= 0 || io->read != buffered_read) return file;
    const BufferedFile &f = state(io);
    if (f.read_only || f.fd < 0 || f.origin != 0) return file;
    file.fd = f.fd;
    file.readers_lock = f.lock_fd >= 0 ? f.lock_fd : f.owns_fd ? f.fd : -1;
    return file;
}

void stream_file_changed(xmedia_io_t *io) {
    if (io->read != buffered_read) return;
    BufferedFile &f = state(io);
    f.fill = 0;
    f.head_len = 0;
    ++f.generation;
}

}  // namespace asfkit
