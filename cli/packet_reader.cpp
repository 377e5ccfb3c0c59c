#include "packet_reader.h"

#include <limits>

#include "saturating.h"

namespace cli {

namespace {

// How far past the header's duration and preroll an object may lie: the
// last frame's own length and a muxer's rounding, not a damaged time field
// (a changed byte puts an object at 35 days into a 4 s file).
constexpr int64_t kTimeSlackMs = 5000;

// A presentation time (preroll excluded) beyond which an object cannot lie
// in this file; none for a live recording or a header without a duration.
int64_t time_limit_ms(asf_context_t *ctx) {
    int64_t duration = asf_duration(ctx);
    if (asf_is_broadcast(ctx) || duration <= 0) return std::numeric_limits<int64_t>::max();
    return saturating_add(saturating_add(duration, asf_preroll(ctx)), kTimeSlackMs);
}

}  // namespace

PacketReader::PacketReader(const AsfFile &file) : file_(file), time_limit_ms_(time_limit_ms(file.ctx())) {}

void PacketReader::note(xmedia_packet_t *object) {
    asf_context_t *ctx = file_.ctx();
    ++objects_;
    int64_t pos = asf_packet_pos(object);
    int64_t pts = asf_packet_pts(object, ctx);
    if (pts > time_limit_ms_ && late_objects_++ == 0) {
        first_late_ms_ = pts;
        first_late_pos_ = pos;
    }
    int64_t packet_size = asf_max_packet_size(ctx);
    int64_t data_offset = asf_dataobject_offset(ctx);
    if (packet_size <= 0 || pos < data_offset) return;
    int64_t packet_start = pos - (pos - data_offset) % packet_size;
    int64_t now = file_.position();
    if (now - packet_start > widest_) widest_ = now - packet_start;
}

PacketPtr PacketReader::next() {
    while (!ended_) {
        xmedia_packet_t *out = nullptr;
        int result = asf_parse(file_.ctx(), &out);
        if (out != nullptr) {
            note(out);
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
    // The library's judgement of the stop: inside a Data Object of known
    // size, with packets of the File Properties' count still due.
    d.stopped_early = ended_ && asf_data_stopped_early(ctx) != 0;
    d.stop_pos = pos;
    d.objects = objects_;
    d.bad_header_calls = bad_headers_;
    d.late_objects = late_objects_;
    d.first_late_ms = first_late_ms_;
    d.first_late_pos = first_late_pos_;
    return d;
}

}  // namespace cli
