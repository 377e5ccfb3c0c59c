// Media packets: one complete media object, reference-counted, allocated as
// a list item. Counts are plain integers: a packet belongs to one thread.
#include <asfkit/xmedia.h>

#include "xmedia/alloc.h"

extern "C" {

xmedia_packet_t *xmedia_packet_new(int /*unused*/, int size) {
    if (size < 0) return nullptr;
    auto *pkt = static_cast<xmedia_packet_t *>(xmedia_listitem_alloc(sizeof(xmedia_packet_t)));
    if (pkt == nullptr) return nullptr;
    auto *data = static_cast<uint8_t *>(asfkit::mem_alloc(static_cast<size_t>(size)));
    if (data == nullptr) {
        // Nothing but the links is set yet, so asf_packet_unref would read an unset count and
        // pointers here.
        xmedia_listitem_free(pkt);
        return nullptr;
    }
    // The list item arrives with its payload unset; ext_data above all must start null, because
    // the last unref frees it.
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
    // From a count of 2, this returns 1 and keeps the packet; the next call frees it and returns
    // 0.
    if (--pkt->refcount != 0) return pkt->refcount;
    // Both buffers go before the item, which holds their pointers.
    asfkit::mem_free(pkt->data);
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
