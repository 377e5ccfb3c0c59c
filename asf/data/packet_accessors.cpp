// Accessors of a finished media packet.
#include <asfkit/asf.h>

namespace {

// Microseconds to milliseconds with the preroll taken off; -1 stays "none".
// The preroll comes from the file unchecked, so it is taken off in unsigned
// arithmetic, where a value near the ends of int64 wraps instead of
// overflowing.
int64_t to_presentation_ms(int64_t us, const asf_context_t *ctx) {
    if (us == -1) return -1;
    return static_cast<int64_t>(static_cast<uint64_t>(us / 1000) - static_cast<uint64_t>(ctx->preroll));
}

}  // namespace

extern "C" {

uint8_t *asf_packet_data(xmedia_packet_t *pkt, int *size) {
    *size = pkt->size;
    return pkt->data;
}

asf_stream_t *asf_stream_from_packet(xmedia_packet_t *pkt) { return pkt->stream; }
int64_t asf_packet_pos(xmedia_packet_t *pkt) { return pkt->pos; }
int64_t asf_packet_pts(xmedia_packet_t *pkt, asf_context_t *ctx) { return to_presentation_ms(pkt->pts, ctx); }
int64_t asf_packet_dts(xmedia_packet_t *pkt, asf_context_t *ctx) { return to_presentation_ms(pkt->dts, ctx); }
int asf_packet_has_key(xmedia_packet_t *pkt) { return pkt->key; }

int asf_packet_stream_type(xmedia_packet_t *pkt) {
    return pkt->stream != nullptr ? asf_stream_type(pkt->stream) : 0;
}

xmedia_packet_t *asf_packet_set_duration(xmedia_packet_t *pkt, int duration) {
    pkt->duration = duration;
    return pkt;
}
int asf_packet_duration(xmedia_packet_t *pkt) { return pkt->duration; }

xmedia_packet_t *asf_packet_set_eot(xmedia_packet_t *pkt, int eot) {
    pkt->eot = eot;
    return pkt;
}
int asf_packet_eot(xmedia_packet_t *pkt) { return pkt->eot; }

xmedia_packet_t *asf_packet_set_firstframe(xmedia_packet_t *pkt, int firstframe) {
    pkt->firstframe = firstframe;
    return pkt;
}
int asf_packet_firstframe(xmedia_packet_t *pkt) { return pkt->firstframe; }

}  // extern "C"
