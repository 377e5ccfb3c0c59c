#include "measured_duration.h"

#include <cstdio>

#include "packet_reader.h"

namespace cli {

namespace {

// The first window: the last 16 packets, at most 1 MiB; a window that
// delivers no object (one object spans it, or the tail is damaged) is
// doubled a few times before giving up, so the read stays bounded.
constexpr int64_t kFirstWindowPackets = 16;
constexpr int64_t kFirstWindowBytes = int64_t{1} << 20;
constexpr int kWindowDoublings = 4;

// The data's end: the Data Object's end where it states a size, else (a
// live recording's placeholder) the file's end.
int64_t data_end(const AsfFile &file) {
    asf_context_t *ctx = file.ctx();
    int64_t end = ctx->data_size > 50 ? asf_indexobject_offset(ctx) : file.size();
    return end < file.size() ? end : file.size();
}

// How long an object of the stream plays, in milliseconds: the stream's
// frame duration where it states one; for audio its size over the stream's
// bit rate; else the step from the stream's previous object. 0 when none
// of these is known.
int64_t object_length_ms(asf_context_t *ctx, xmedia_packet_t *pkt, int64_t pts, int64_t previous_pts) {
    asf_stream_t *st = asf_stream_from_packet(pkt);
    int number = st != nullptr ? asf_stream_id(st) : 0;
    int64_t frame = number > 0 ? asf_stream_frame_duration(ctx, number) : 0;
    if (frame > 0) return frame / 10000;
    int64_t bit_rate = number > 0 ? asf_stream_average_bitrate(ctx, number) : 0;
    int size = 0;
    asf_packet_data(pkt, &size);
    if (asf_packet_stream_type(pkt) == 1 && bit_rate > 0) return int64_t{size} * 8 * 1000 / bit_rate;
    return previous_pts >= 0 && pts > previous_pts ? pts - previous_pts : 0;
}

// The latest end (pts plus the object's length) among the objects read from
// packet `first` to the end; -1 when none has a time.
int64_t latest_end_from(const AsfFile &file, int64_t first) {
    asf_context_t *ctx = file.ctx();
    int64_t pos = asf_dataobject_offset(ctx) + first * asf_max_packet_size(ctx);
    if (xmedia_io_seek(file.io(), pos, SEEK_SET) != pos) return -1;
    asf_reset(ctx);
    PacketReader reader(file);
    int64_t previous_pts[128];  // per stream number (7 bits)
    for (int64_t &p : previous_pts) p = -1;
    int64_t latest = -1;
    for (PacketPtr pkt = reader.next(); pkt; pkt = reader.next()) {
        int64_t pts = asf_packet_pts(pkt.get(), ctx);
        if (pts < 0) continue;
        asf_stream_t *st = asf_stream_from_packet(pkt.get());
        int number = st != nullptr ? (asf_stream_id(st) & 127) : 0;
        int64_t end = pts + object_length_ms(ctx, pkt.get(), pts, previous_pts[number]);
        previous_pts[number] = pts;
        if (end > latest) latest = end;
    }
    return latest;
}

}  // namespace

int64_t measure_duration_ms(const AsfFile &file) {
    asf_context_t *ctx = file.ctx();
    int64_t packet_size = asf_max_packet_size(ctx);
    if (packet_size <= 0 || asf_is_streaming(ctx) || !xmedia_io_seekable(file.io())) return -1;
    int64_t data_bytes = data_end(file) - asf_dataobject_offset(ctx);
    if (data_bytes < packet_size) return -1;
    int64_t packets = data_bytes / packet_size;
    int64_t window = kFirstWindowPackets;
    if (window * packet_size > kFirstWindowBytes) window = kFirstWindowBytes / packet_size;
    if (window < 1) window = 1;
    for (int i = 0; i <= kWindowDoublings; ++i) {
        int64_t first = packets > window ? packets - window : 0;
        int64_t latest = latest_end_from(file, first);
        if (latest >= 0 || first == 0) return latest;
        window *= 2;
    }
    return -1;
}

}  // namespace cli
