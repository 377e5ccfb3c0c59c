// The byte stream an AsfFile's context reads through: it passes every call
// to the backend stream until close() on another thread cancels it; from
// then on every read and seek fails at once, so that a running packet loop
// or seek ends within the packet it is in. The library keeps no global
// state and starts no threads: the flag lives here, one per open file.
#ifndef ASFKIT_JNI_CANCELLABLE_IO_H
#define ASFKIT_JNI_CANCELLABLE_IO_H

#include <asfkit/xmedia.h>

#include <atomic>

namespace asfkit {

struct CancellableIo {
    xmedia_io_t io;       // what the context is given
    xmedia_io_t *inner;   // the backend stream, not owned
    std::atomic<bool> cancelled;
    // Reads that gave fewer bytes than asked (failed, or the end): a walk of
    // the header, which asks only for bytes the file holds, read all of it
    // when this did not change.
    unsigned short_reads;
};

// Sets c up over `inner` (which must outlive it); c is not cancelled.
void cancellable_io_init(CancellableIo *c, xmedia_io_t *inner);
// Safe from any thread while c lives.
inline void cancel(CancellableIo *c) { c->cancelled.store(true, std::memory_order_release); }
inline bool is_cancelled(const CancellableIo *c) { return c->cancelled.load(std::memory_order_acquire); }

}  // namespace asfkit

#endif
