// Times read from the data packets (asfkit/asf_facts.h): the first object's
// presentation time and a duration measured from the last packets' objects.
//
// Both read with a context of their own over the same byte stream, its
// header parsed again (a few KiB), so that the caller's reader keeps its
// place, its objects under assembly and its damage counters; the stream is
// put back where it stood, its error flag too.
#include <asfkit/asf_facts.h>

#include <cstdio>
#include <memory>

#include "asf/context_state.h"
#include "asf/data/data_times.h"
#include "asf/guids.h"
#include "asf/header/data_object.h"

namespace asfkit {

namespace {

// The start is looked for within this much of the data: a first object
// that has not completed by then is too damaged a start to name.
constexpr int64_t kStartSearchBytes = int64_t{8} << 20;

// The duration's first window: the last 16 packets, at most 1 MiB; a
// window that delivers no object (one object spans it, or the tail is
// damaged) is doubled a few times before giving up, so the read stays
// bounded.
constexpr int64_t kFirstWindowPackets = 16;
constexpr int64_t kFirstWindowBytes = int64_t{1} << 20;
constexpr int kWindowDoublings = 4;

struct PacketUnref {
    void operator()(xmedia_packet_t *p) const { asf_packet_unref(p); }
};

// A second reader of the caller's file. ready() is false when the stream
// cannot serve one: no seek, or no length (a stream read once, in order,
// may seek only within what it still holds: a read ahead of the caller's
// could not be taken back), no packet grid, a header that does not parse
// again.
class SideReader {
public:
    explicit SideReader(asf_context_t *ctx) : io_(ctx->io) {
        if (io_ == nullptr || !xmedia_io_seekable(io_) || asf_max_packet_size(ctx) <= 0 || asf_is_streaming(ctx) ||
            ctx->data_offset <= 0)
            return;
        if (xmedia_io_length(io_) <= 0) return;
        saved_pos_ = xmedia_io_seek(io_, 0, SEEK_CUR);
        saved_error_ = io_->error;
        if (saved_pos_ < 0) return;
        side_ = asf_create(io_, nullptr);
        if (side_ == nullptr) return;
        asf_set_diagnostics(side_, nullptr, nullptr);
        int64_t data_size = 0;
        ready_ = xmedia_io_seek(io_, 0, SEEK_SET) == 0 && asf_parseheader_only(side_, &data_size) == 0 &&
                 asf_max_packet_size(side_) == asf_max_packet_size(ctx) && side_->data_offset == ctx->data_offset;
    }
    ~SideReader() {
        asf_destroy(side_);
        if (saved_pos_ >= 0) {
            xmedia_io_seek(io_, saved_pos_, SEEK_SET);
            io_->error = saved_error_;
        }
    }
    SideReader(const SideReader &) = delete;
    SideReader &operator=(const SideReader &) = delete;

    bool ready() const { return ready_; }
    asf_context_t *ctx() const { return side_; }
    xmedia_io_t *io() const { return io_; }

    // Puts the reader at data packet `packet`.
    bool start_at(int64_t packet) {
        int64_t pos = asf_dataobject_offset(side_) + packet * asf_max_packet_size(side_);
        if (xmedia_io_seek(io_, pos, SEEK_SET) != pos) return false;
        asf_reset(side_);
        return true;
    }

    // The next complete media object; null at the end of the data, when
    // the stream fails, or once the reader stands beyond `limit` (a run of
    // damaged packets is passed over one call at a time, so it is checked
    // between them).
    xmedia_packet_t *next(int64_t limit = INT64_MAX) {
        for (;;) {
            xmedia_packet_t *out = nullptr;
            int r = asf_parse(side_, &out);
            if (out != nullptr) return out;
            if (r == 1) return nullptr;
            if (limit != INT64_MAX && xmedia_io_seek(io_, 0, SEEK_CUR) > limit) return nullptr;
        }
    }

private:
    xmedia_io_t *io_;
    asf_context_t *side_ = nullptr;
    int64_t saved_pos_ = -1;
    int saved_error_ = 0;
    bool ready_ = false;
};

// The data's end: the Data Object's end where it states a size, else (a
// live recording's placeholder) the file's end.
int64_t measured_data_end(asf_context_t *ctx) {
    int64_t file_end = xmedia_io_length(ctx->io);
    if (file_end < 0) return -1;
    int64_t end = ctx->data_size > kDataObjectHeaderSize ? asf_indexobject_offset(ctx) : file_end;
    return end < file_end ? end : file_end;
}

// The latest end among the objects read from packet `first` to the end;
// -1 when none has a time.
int64_t latest_end_from(SideReader &reader, int64_t first) {
    if (!reader.start_at(first)) return -1;
    asf_context_t *ctx = reader.ctx();
    StreamPace pace[128];
    for (int n = 1; n < 128; ++n) pace[n] = stream_pace(ctx, n);
    LatestEnd ends;
    while (xmedia_packet_t *raw = reader.next()) {
        std::unique_ptr<xmedia_packet_t, PacketUnref> pkt(raw);
        asf_stream_t *st = asf_stream_from_packet(raw);
        int number = st != nullptr ? (asf_stream_id(st) & 127) : 0;
        int size = 0;
        asf_packet_data(raw, &size);
        ends.add(pace[number], number, asf_packet_pts(raw, ctx), size);
    }
    return ends.latest();
}

int64_t measure_end(asf_context_t *ctx) {
    SideReader reader(ctx);
    if (!reader.ready()) return -1;
    int64_t packet_size = asf_max_packet_size(ctx);
    int64_t end = measured_data_end(ctx);
    if (end < 0) return -1;
    int64_t data_bytes = end - asf_dataobject_offset(ctx);
    if (data_bytes < packet_size) return -1;
    int64_t packets = data_bytes / packet_size;
    int64_t window = kFirstWindowPackets;
    if (window * packet_size > kFirstWindowBytes) window = kFirstWindowBytes / packet_size;
    if (window < 1) window = 1;
    for (int i = 0; i <= kWindowDoublings; ++i) {
        int64_t first = packets > window ? packets - window : 0;
        int64_t latest = latest_end_from(reader, first);
        if (latest >= 0 || first == 0) return latest;
        window *= 2;
    }
    return -1;
}

int64_t find_start(asf_context_t *ctx) {
    SideReader reader(ctx);
    if (!reader.ready() || !reader.start_at(0)) return -1;
    const int64_t limit = asf_dataobject_offset(ctx) + kStartSearchBytes;
    while (xmedia_packet_t *raw = reader.next(limit)) {
        std::unique_ptr<xmedia_packet_t, PacketUnref> pkt(raw);
        int64_t pts = asf_packet_pts(raw, reader.ctx());
        if (pts >= 0) return pts;
        if (xmedia_io_seek(reader.io(), 0, SEEK_CUR) > limit) break;
    }
    return -1;
}

}  // namespace

StreamPace stream_pace(asf_context_t *ctx, int number) {
    StreamPace pace;
    asf_stream_t *st = number > 0 ? asf_stream_by_number(ctx, number) : nullptr;
    if (st == nullptr) return pace;
    const int64_t frame = asf_stream_frame_duration(ctx, number);
    pace.frame_ms = frame > 0 ? frame / 10000 : 0;
    const int rate = asf_stream_average_bitrate(ctx, number);
    pace.bit_rate = rate > 0 ? rate : 0;
    pace.audio = asf_stream_type(st) == 1;
    return pace;
}

int64_t LatestEnd::add(const StreamPace &pace, int number, int64_t pts, int64_t size) {
    if (pts < 0) return 0;
    int64_t &previous = previous_pts_[number & 127];
    int64_t length = 0;
    if (pace.frame_ms > 0)
        length = pace.frame_ms;
    else if (pace.audio && pace.bit_rate > 0)
        length = size * 8000 / pace.bit_rate;
    else if (previous >= 0 && pts > previous)
        length = pts - previous;
    previous = pts;
    if (pts + length > latest_) latest_ = pts + length;
    return length;
}

void note_parse_result(asf_context_t *ctx, int r) {
    bool early = false;
    if (r == 1 && data_end_known(ctx) && ctx->packets_left != 0) {
        const int64_t pos = xmedia_io_seek(ctx->io, 0, SEEK_CUR);
        early = pos >= 0 && pos < data_end(ctx);
    }
    context_state(ctx)->times.stopped_early = early;
}

int64_t stated_play_duration(asf_context_t *ctx) {
    const int64_t stated = asf_duration(ctx);
    return !asf_is_broadcast(ctx) && stated > 0 ? stated : -1;
}

}  // namespace asfkit

extern "C" {

int asf_data_stopped_early(asf_context_t *ctx) { return asfkit::context_state(ctx)->times.stopped_early ? 1 : 0; }

int64_t asf_start_time(asf_context_t *ctx) {
    asfkit::DataTimes &t = asfkit::context_state(ctx)->times;
    if (!t.start_found) {
        int64_t ms = asfkit::find_start(ctx);
        if (ms < 0) return -1;
        t.start_ms = ms;
        t.start_found = true;
    }
    return t.start_ms;
}

int64_t asf_measured_duration(asf_context_t *ctx) {
    asfkit::DataTimes &t = asfkit::context_state(ctx)->times;
    if (!t.end_found) {
        int64_t ms = asfkit::measure_end(ctx);
        if (ms < 0) return -1;
        t.end_ms = ms;
        t.end_found = true;
    }
    return t.end_ms;
}

int64_t asf_play_duration(asf_context_t *ctx, int *measured) {
    if (measured != nullptr) *measured = 0;
    int64_t stated = asfkit::stated_play_duration(ctx);
    if (stated > 0) return stated;
    int64_t ms = asf_measured_duration(ctx);
    if (ms > 0 && measured != nullptr) *measured = 1;
    return ms > 0 ? ms : -1;
}

}  // extern "C"
