// Media packets: one complete media object, reference-counted, allocated as
// a list item. Counts are plain integers: a packet belongs to one thread.
#include <asfkit/xmedia.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "xmedia/alloc.h"
#include "xmedia/packet_block.h"

namespace {

// The record and its first data block are one allocation: the data lies
// right behind the record, aligned as a block of its own would be. A block
// that has to grow moves to a block of its own (xmedia_packet_grow).
constexpr size_t kInlineAt = (sizeof(xmedia_packet_t) + alignof(std::max_align_t) - 1) /
                             alignof(std::max_align_t) * alignof(std::max_align_t);

uint8_t *inline_data(xmedia_packet_t *pkt) { return reinterpret_cast<uint8_t *>(pkt) + kInlineAt; }

}  // namespace

extern "C" {

xmedia_packet_t *xmedia_packet_new(int /*unused*/, int size) {
    if (size < 0 || static_cast<size_t>(size) > static_cast<size_t>(INT_MAX) - kInlineAt) return nullptr;
    auto *pkt = static_cast<xmedia_packet_t *>(xmedia_listitem_alloc(static_cast<int>(kInlineAt) + size));
    if (pkt == nullptr) return nullptr;
    uint8_t *data = inline_data(pkt);
    pkt->refcount = 1;
    pkt->stream = nullptr;
    pkt->pos = 0;
    pkt->pts = -1;
    pkt->dts = -1;
    pkt->key = 0;
    pkt->data = data;
    pkt->size = size;
    pkt->ext_data = nullptr;
    pkt->ext_size = 0;
    pkt->eot = 0;
    pkt->firstframe = 0;
    pkt->duration = -1;
    return pkt;
}

xmedia_packet_t *asf_packet_ref(xmedia_packet_t *pkt) {
    if (pkt != nullptr) ++pkt->refcount;
    return pkt;
}

int asf_packet_unref(xmedia_packet_t *pkt) {
    if (pkt == nullptr) return 0;
    if (--pkt->refcount != 0) return pkt->refcount;
    if (pkt->data != inline_data(pkt)) asfkit::mem_free(pkt->data);
    asfkit::mem_free(pkt->ext_data);
    xmedia_listitem_free(pkt);
    return 0;
}

xmedia_packet_t *xmedia_packet_set_info(xmedia_packet_t *pkt, int64_t pts, int64_t pos, int size) {
    pkt->pts = pts;
    pkt->pos = pos;
    // Changes the recorded size only: a packet allocated with 100 bytes and set to 40 keeps its
    // 100-byte buffer.
    pkt->size = size;
    return pkt;
}

uint8_t *xmedia_packet_data(xmedia_packet_t *pkt) { return pkt->data; }

}  // extern "C"

namespace asfkit {

bool packet_grow(xmedia_packet_t *pkt, int size) {
    if (size <= pkt->size) return true;
    if (pkt->data != inline_data(pkt)) {
        void *data = mem_realloc(pkt->data, static_cast<size_t>(size));
        if (data == nullptr) return false;
        pkt->data = static_cast<uint8_t *>(data);
    } else {
        auto *data = static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(size)));
        if (data == nullptr) return false;
        if (pkt->size > 0) std::memcpy(data, pkt->data, static_cast<size_t>(pkt->size));
        pkt->data = data;
    }
    pkt->size = size;
    return true;
}

}  // namespace asfkit
