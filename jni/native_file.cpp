/*
 * Ties a stream, the context reading through it and an undelivered packet into one lifetime.
 * native_file_new leaves ctx null; it must be set before tags_read or next_object runs. Both watch
 * the reader's state around library calls to tell a failed or cancelled read from a real result.
 */
#include "jni/native_file.h"

#include <new>

#include "xmedia/alloc.h"

namespace asfkit {

NativeFile *native_file_new(xmedia_io_t *io, void (*close_io)(xmedia_io_t *)) {
    void *block = mem_calloc(1, sizeof(NativeFile));
    if (block == nullptr) {
        close_io(io);
        return nullptr;
    }
    auto *f = new (block) NativeFile();
    f->io = io;
    f->close_io = close_io;
    cancellable_io_init(&f->reader, io);
    return f;
}

void native_file_release(NativeFile *f) {
    if (f == nullptr) return;
    asf_packet_unref(f->pending);
    // The context reads through io, so it goes first.
    asf_destroy(f->ctx);
    f->close_io(f->io);
    f->~NativeFile();
    mem_free(f);
}

bool tags_read(NativeFile *f) {
    if (f->tags_failed) return false;
    const unsigned before = f->reader.short_reads;
    if (asf_tag_count(f->ctx) < 0 || f->reader.short_reads != before) f->tags_failed = true;
    return !f->tags_failed;
}

xmedia_packet_t *next_object(NativeFile *f) {
    if (f->pending != nullptr) {
        xmedia_packet_t *pkt = f->pending;
        f->pending = nullptr;
        return pkt;
    }
    // One asf_parse call reads at most a packet: the flag is looked at
    // between them, and the cancelled stream fails the read inside one.
    while (!f->at_end && !is_cancelled(&f->reader)) {
        xmedia_packet_t *pkt = nullptr;
        int r = asf_parse(f->ctx, &pkt);
        if (pkt != nullptr) return pkt;
        // An end reported after cancelling is not the data's, so at_end stays false.
        if (r == 1) f->at_end = !is_cancelled(&f->reader);
        if (r == 1) break;
    }
    return nullptr;
}

}  // namespace asfkit
