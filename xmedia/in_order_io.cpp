// The in-order stream (xmedia/in_order_io.h). Three places hold bytes: the
// kept head [0, head_len), the window [base, base + fill), and the reader,
// whose next byte is at `taken`. A read is served from the first that has
// its position; one at or beyond `taken` reads on, dropping what lies
// between. Bytes below `keep` are copied into the head as they arrive. The
// window ends at `taken` and keeps half of itself from before each fill, so
// that a step back of up to that much from what was read last is served.
#include "xmedia/in_order_io.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "xmedia/alloc.h"
#include "xmedia/sys_io.h"

namespace asfkit {

namespace {

struct InOrder {
    SequentialReader reader;
    int64_t keep;      // the first bytes kept
    uint8_t *head;     // owned
    int64_t head_len;
    int64_t head_cap;
    uint8_t *window;   // in the stream's block
    int64_t capacity;
    int64_t back;      // what the window keeps of what was taken before a fill
    int64_t base;      // stream position of window[0]
    int64_t fill;
    int64_t taken;     // bytes the reader has given
    int64_t pos;
    bool ended;        // the reader said 0
};

struct Block {
    xmedia_io_t io;
    InOrder state;
};

InOrder &state(xmedia_io_t *io) { return *static_cast<InOrder *>(io->handle); }

int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// Copies what of the n bytes at stream position `at` continues the head
// and lies below `keep`. Without memory for them the head stops where it is.
void keep_bytes(InOrder &f, int64_t at, const uint8_t *p, int64_t n) {
    if (f.head_len >= f.keep || at > f.head_len || at + n <= f.head_len) return;
    const int64_t end = min64(at + n, f.keep);
    if (end > f.head_cap) {
        int64_t cap = f.head_cap < 4096 ? 4096 : f.head_cap;
        while (cap < end) cap = cap > f.keep / 2 ? f.keep : cap * 2;
        if (static_cast<uint64_t>(cap) > SIZE_MAX) cap = end;
        auto *grown = static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(cap)));
        if (grown == nullptr) {
            f.keep = f.head_len;
            return;
        }
        if (f.head_len > 0) std::memcpy(grown, f.head, static_cast<size_t>(f.head_len));
        mem_free(f.head);
        f.head = grown;
        f.head_cap = cap;
    }
    std::memcpy(f.head + f.head_len, p + (f.head_len - at), static_cast<size_t>(end - f.head_len));
    f.head_len = end;
}

// The reader's next bytes; those to keep are kept.
int64_t take(InOrder &f, uint8_t *p, int64_t n, int64_t least) {
    const int64_t r = f.reader.read_next(f.reader.self, p, n, least);
    if (r == 0) f.ended = true;
    if (r <= 0) return r;
    keep_bytes(f, f.taken, p, r);
    f.taken += r;
    return r;
}

// At least `least` (at most the window's room behind the bytes it goes on
// keeping) of the reader's next bytes, appended to the window. The window
// always goes on holding the last `back` bytes taken before them, so that
// a reader that read ahead and steps back (the packet reader does, by up to
// its own window) finds them.
int64_t take_into_window(InOrder &f, int64_t least) {
    if (f.base + f.fill != f.taken) {
        f.base = f.taken;
        f.fill = 0;
    }
    if (f.capacity - f.fill < least) {
        const int64_t kept = min64(f.back, f.fill);
        std::memmove(f.window, f.window + (f.fill - kept), static_cast<size_t>(kept));
        f.base += f.fill - kept;
        f.fill = kept;
    }
    const int64_t r = take(f, f.window + f.fill, f.capacity - f.fill, least);
    if (r > 0) f.fill += r;
    return r;
}

int in_order_read(xmedia_io_t *io, void *buf, int size) {
    if (size < 0) return -1;
    InOrder &f = state(io);
    auto *out = static_cast<uint8_t *>(buf);
    int64_t done = 0;
    bool failed = false;
    while (done < size) {
        const int64_t want = size - done;
        const uint8_t *from = nullptr;
        int64_t held = 0;
        if (f.pos < f.head_len) {
            from = f.head + f.pos;
            held = f.head_len - f.pos;
        } else if (f.pos >= f.base && f.pos < f.base + f.fill) {
            from = f.window + (f.pos - f.base);
            held = f.base + f.fill - f.pos;
        }
        if (from != nullptr) {
            const int64_t n = min64(held, want);
            std::memcpy(out + done, from, static_cast<size_t>(n));
            f.pos += n;
            done += n;
            continue;
        }
        if (f.pos < f.taken || f.ended) break;  // passed over and not held, or the end
        int64_t r;
        if (f.pos == f.taken && want > f.capacity - f.back) {
            // Larger than the window takes: straight into the caller's
            // block, and the window starts again behind it.
            r = take(f, out + done, want, want);
            if (r > 0) {
                f.pos += r;
                done += r;
                f.base = f.taken;
                f.fill = 0;
            }
        } else {
            // Forward first: what lies before the position passes through
            // the window (and into the head if kept).
            const int64_t need = f.pos > f.taken ? min64(f.pos - f.taken, f.capacity - f.back) : want;
            r = take_into_window(f, need);
        }
        if (r < 0) failed = true;
        if (r <= 0) break;
    }
    if (done == 0 && failed) return -1;
    return static_cast<int>(done);
}

int in_order_write(xmedia_io_t *, const void *, int) {
    errno = EBADF;
    return -1;
}

int64_t in_order_seek(xmedia_io_t *io, int64_t offset, int whence) {
    InOrder &f = state(io);
    if (offset == 0 && whence == SEEK_CUR) return f.pos;
    int64_t from;
    switch (whence) {
        case SEEK_SET: from = 0; break;
        case SEEK_CUR: from = f.pos; break;
        default: errno = ESPIPE; return -1;  // no end to count from
    }
    if ((offset > 0 && from > INT64_MAX - offset) || (offset < 0 && from < -offset)) return -1;
    const int64_t to = from + offset;
    const bool held = to < f.head_len || (to >= f.base && to < f.base + f.fill) || to >= f.taken;
    if (!held) {
        errno = ESPIPE;
        return -1;
    }
    f.pos = to;
    return to;
}

int64_t fd_read_next(void *self, void *p, int64_t n, int64_t least) {
    return sys_read_some(static_cast<int>(reinterpret_cast<intptr_t>(self)), p, n, least);
}

}  // namespace

xmedia_io_t *in_order_open_fd(int fd, int64_t keep, int capacity) {
    return in_order_open(SequentialReader{reinterpret_cast<void *>(static_cast<intptr_t>(fd)), fd_read_next, nullptr},
                         keep, capacity);
}

xmedia_io_t *in_order_open(SequentialReader reader, int64_t keep, int capacity) {
    void *mem = mem_alloc(sizeof(Block) + static_cast<size_t>(capacity));
    if (mem == nullptr) {
        if (reader.release != nullptr) reader.release(reader.self);
        return nullptr;
    }
    Block *b = new (mem) Block{};
    b->state.reader = reader;
    b->state.keep = keep > 0 ? keep : 0;
    b->state.window = static_cast<uint8_t *>(mem) + sizeof(Block);
    b->state.capacity = capacity;
    b->state.back = capacity / 2;
    b->io.handle = &b->state;
    b->io.read = in_order_read;
    b->io.write = in_order_write;
    b->io.seek = in_order_seek;
    return &b->io;
}

bool in_order_keep(xmedia_io_t *io, int64_t keep) {
    InOrder &f = state(io);
    if (keep < 0) keep = 0;
    if (keep < f.head_len) f.head_len = keep;
    f.keep = keep;
    keep_bytes(f, f.base, f.window, f.fill);  // what the window still holds
    return f.keep == keep;
}

void in_order_close(xmedia_io_t *io) {
    if (io == nullptr) return;
    mem_free(state(io).head);
    const SequentialReader &reader = state(io).reader;
    if (reader.release != nullptr) reader.release(reader.self);
    mem_free(io);  // the record is the head of its block
}

}  // namespace asfkit
