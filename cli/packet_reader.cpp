#include "packet_reader.h"


namespace cli {

namespace {

// The Data Object's size field: 50 is its fixed header alone, which a live
// recording stores because it cannot go back and write the real size.
bool data_size_known(asf_context_t *ctx) { return ctx->data_size > 50; }

// The library's accessor computes the end without signed overflow, whatever
// size the file claims.
int64_t data_end(asf_context_t *ctx) { return asf_indexobject_offset(ctx); }

}  // namespace

PacketPtr PacketReader::next() {
    while (!ended_) {
        xmedia_packet_t *out = nullptr;
        int result = asf_parse(file_.ctx(), &out);
        if (out != nullptr) {
            ++objects_;
            return PacketPtr(out);
        }
        if (result == 2) ++bad_headers_;
        if (result == 1) ended_ = true;
    }
    return nullptr;
}

DamageReport PacketReader::damage() const {
    asf_context_t *ctx = file_.ctx();
    DamageReport d = damage_of(file_);
    int64_t pos = file_.position();
    // Stopped inside a Data Object of known size while the File Properties'
    // packet budget was not used up: the data ends too soon. (A reader that
    // used up the budget stops early by design; a bad packet is not counted
    // against the budget, so the budget alone does not tell.)
    d.stopped_early = ended_ && data_size_known(ctx) && pos < data_end(ctx) && ctx->packets_left != 0;
    d.stop_pos = pos;
    d.objects = objects_;
    d.bad_header_calls = bad_headers_;
    return d;
}

}  // namespace cli
