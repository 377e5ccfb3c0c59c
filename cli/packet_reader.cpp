#include "packet_reader.h"

#include "diagnostics.h"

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

bool PacketReader::report_damage() const {
    asf_context_t *ctx = file_.ctx();
    int64_t pos = file_.position();
    // Stopped inside a Data Object of known size while the File Properties'
    // packet budget was not used up: the data ends too soon. (A reader that
    // used up the budget stops early by design; a bad packet is not counted
    // against the budget, so the budget alone does not tell.)
    bool early = data_size_known(ctx) && pos < data_end(ctx) && ctx->packets_left != 0;
    if (!early && bad_headers_ == 0) return false;

    if (early) {
        int64_t packet_size = asf_max_packet_size(ctx);
        int64_t packet = packet_size > 0 && pos >= ctx->data_offset ? (pos - ctx->data_offset) / packet_size : 0;
        note("'%s': the data stops early: the reader ended at byte %lld, after %lld of %lld data packets "
             "and %lld media objects",
             file_.name(), static_cast<long long>(pos), static_cast<long long>(packet),
             static_cast<long long>(ctx->data_packets_count), static_cast<long long>(objects_));
    }
    if (bad_headers_ > 0) {
        note("'%s': %lld bad packet or payload header%s passed over", file_.name(),
             static_cast<long long>(bad_headers_), bad_headers_ == 1 ? " was" : "s were");
    }
    return true;
}

}  // namespace cli
