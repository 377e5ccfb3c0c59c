// Seeking by time. asf_offset_by_timestamp turns a time into the position of
// a data packet, through the Simple Index of the video stream or by
// proportion; asf_seek bisects over probe times until the first object read
// after a reposition lies within the acceptance window of the target.
//
// Times are microseconds on the scale of the packets' pts, the preroll
// included. Positions and products are worked out in unsigned 64 bits and
// saturate instead of wrapping, so values taken from a damaged file give a
// position behind the data, never a wrapped one.
#include "asf/seek/seek.h"

#include "asf/damage.h"

#include <asfkit/asf.h>

#include <cstdint>
#include <cstdio>

namespace asfkit {
namespace {

constexpr uint64_t kMaxU64 = UINT64_MAX;
constexpr uint64_t kMaxPosition = static_cast<uint64_t>(INT64_MAX);
// Microseconds to the 100-nanosecond units of the index interval.
constexpr uint64_t kUnitsPerMicrosecond = 10;
constexpr uint64_t kMicrosecondsPerMillisecond = 1000;

uint64_t clamp_time(int64_t t) { return t < 0 ? 0 : static_cast<uint64_t>(t); }

// floor(a * b / d) for d != 0, through the full 128-bit product when the
// 64-bit one would wrap; UINT64_MAX when the quotient does not fit.
uint64_t mul_div_saturated(uint64_t a, uint64_t b, uint64_t d) {
    if (a == 0 || b == 0) return 0;
    if (a <= kMaxU64 / b) return a * b / d;
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    const uint64_t lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
    uint64_t rem = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    if (rem >= d) return kMaxU64;
    // Long division of rem:lo by d; rem < d keeps the quotient in 64 bits.
    uint64_t q = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (rem >> 63) != 0;
        rem = (rem << 1) | ((lo >> bit) & 1u);
        q <<= 1;
        if (carry || rem >= d) {
            rem -= d;
            q |= 1u;
        }
    }
    return q;
}

// data_offset + n * max_packet_size, saturated at the largest position.
int64_t packet_position(const asf_context_t *ctx, uint64_t n) {
    const uint64_t size = ctx->max_packet_size;
    uint64_t bytes = (size != 0 && n > kMaxPosition / size) ? kMaxPosition : n * size;
    const int64_t base = ctx->data_offset;
    if (base > 0 && bytes > kMaxPosition - static_cast<uint64_t>(base)) return INT64_MAX;
    return base + static_cast<int64_t>(bytes);
}

// A one-entry index tells nothing, time 0 is always the first packet, and
// an interval of 0 maps no time to an entry: the estimate serves then.
bool index_usable(const asf_stream_t *st, uint64_t t) {
    return st != nullptr && t != 0 && st->index_count > 1 && st->index != nullptr &&
           st->index_interval != 0;
}

uint32_t index_entry(const asf_stream_t *st, uint64_t t) {
    const uint32_t last = st->index_count - 1;
    if (t > kMaxU64 / kUnitsPerMicrosecond) return last;
    const uint64_t entry = t * kUnitsPerMicrosecond / static_cast<uint64_t>(st->index_interval);
    return entry < st->index_count ? static_cast<uint32_t>(entry) : last;
}

// Forward keeps an entry only when it begins a run of equal packet numbers
// (entry 0 never does), else takes the first entry of the next run, or the
// last entry when no run follows.
uint32_t forward_packet(const uint32_t *index, uint32_t count, uint32_t entry) {
    if (entry > 0 && index[entry] != index[entry - 1]) return index[entry];
    for (uint32_t j = entry + 1; j < count; ++j) {
        if (index[j] != index[j - 1]) return index[j];
    }
    return index[count - 1];
}

uint64_t indexed_packet(const asf_stream_t *st, uint64_t t, int direction) {
    const uint32_t entry = index_entry(st, t);
    if (direction != 0) return st->index[entry];
    return forward_packet(st->index, st->index_count, entry);
}

// The packet at the same fraction of the data as t of the play duration less
// the preroll. A zero divisor (play duration equal to the preroll) gives the
// first packet.
uint64_t estimated_packet(const asf_context_t *ctx, uint64_t t) {
    const uint64_t divisor = static_cast<uint64_t>(ctx->play_duration) / kUnitsPerMicrosecond -
                             static_cast<uint64_t>(ctx->preroll) * kMicrosecondsPerMillisecond;
    if (divisor == 0) return 0;
    return mul_div_saturated(t, static_cast<uint64_t>(ctx->total_packets), divisor);
}

enum class Verdict { kAccept, kTooEarly, kTooLate };

// Differences are taken as unsigned magnitudes: target >= 0 and any pts
// keep them below 2^64.
Verdict judge(int64_t target, const SeekProbe &p) {
    if (p.kind != SeekProbe::kObject) return Verdict::kTooLate;
    const uint64_t t = static_cast<uint64_t>(target), pts = static_cast<uint64_t>(p.pts);
    if (p.pts < target) return t - pts < static_cast<uint64_t>(kSeekWindow) ? Verdict::kAccept : Verdict::kTooEarly;
    return pts - t < static_cast<uint64_t>(kSeekWindow) ? Verdict::kAccept : Verdict::kTooLate;
}

// floor((a + b) / 2) without the sum; the bounds may cross when the file's
// times put the target past the play duration.
uint64_t midpoint(const SeekBounds &b) {
    const uint64_t lo = b.lower < b.upper ? b.lower : b.upper;
    const uint64_t hi = b.lower < b.upper ? b.upper : b.lower;
    return lo + (hi - lo) / 2;
}

bool bounds_closed(const SeekBounds &b) {
    const uint64_t width = b.lower < b.upper ? b.upper - b.lower : b.lower - b.upper;
    return width <= 1;
}

// What the probes of one asf_seek may read together, in packet reader
// calls and, per probe, in bytes. A real file completes an object within a
// few packets of any position; a crafted one (a declared terabyte of filler,
// objects that never complete) would otherwise let each of the 31 probes read
// to the end of the data. A probe past its budget found nothing.
constexpr int64_t kProbeCallBudget = int64_t{1} << 18;
constexpr int64_t kProbeByteBudget = int64_t{64} << 20;
constexpr int64_t kPositionCheckEvery = 1024;  // calls between position queries

// State of the probes that asf_seek makes with the packet reader.
struct ReaderProbe {
    asf_context_t *ctx;
    int direction;
    int64_t offset;       // where the last probe's reading began
    int64_t calls_left;   // packet reader calls left to all probes
};

bool reposition(asf_context_t *ctx, int64_t offset) {
    asf_reset(ctx);
    return xmedia_io_seek(ctx->io, offset, SEEK_SET) == offset;
}

// Reads up to the first completed object of any stream; the search's objects
// never reach the caller.
SeekProbe probe_reader(void *state, int64_t probe_time) {
    auto *p = static_cast<ReaderProbe *>(state);
    p->offset = asf_offset_by_timestamp(p->ctx, probe_time, p->direction);
    if (!reposition(p->ctx, p->offset)) return {SeekProbe::kNothing, -1};
    for (int64_t calls = 1;; ++calls) {
        if (p->calls_left-- <= 0) return {SeekProbe::kNothing, -1};
        if (calls % kPositionCheckEvery == 0) {
            const int64_t here = xmedia_io_seek(p->ctx->io, 0, SEEK_CUR);
            if (here < 0 || here - p->offset > kProbeByteBudget) return {SeekProbe::kNothing, -1};
        }
        xmedia_packet_t *pkt = nullptr;
        const int result = asf_parse(p->ctx, &pkt);
        if (pkt != nullptr) {
            const int64_t pts = pkt->pts;
            asf_packet_unref(pkt);
            return {SeekProbe::kObject, pts};
        }
        if (result == 1) return {SeekProbe::kNothing, -1};
    }
}

}  // namespace

SeekBounds seek_initial_bounds(int64_t target, uint64_t duration_us) {
    const uint64_t t = clamp_time(target);
    const uint64_t span = static_cast<uint64_t>(kSeekSpan);
    SeekBounds b{t > span ? t - span : 0, t + span};  // t <= INT64_MAX: no wrap
    if (duration_us < b.upper) b.upper = duration_us;
    return b;
}

SeekOutcome seek_search(int64_t target, uint64_t duration_us, SeekProbeFn probe, void *state) {
    const int64_t t = static_cast<int64_t>(clamp_time(target));
    SeekBounds bounds = seek_initial_bounds(t, duration_us);
    SeekOutcome out{false, 0, t};
    uint64_t probe_time = static_cast<uint64_t>(t);  // never above max(t, upper): fits int64
    for (;;) {
        out.probes++;
        out.last_probe = static_cast<int64_t>(probe_time);
        const Verdict v = judge(t, probe(state, out.last_probe));
        if (v == Verdict::kAccept) {
            out.found = true;
            return out;
        }
        if (v == Verdict::kTooEarly) {
            bounds.lower = probe_time;
        } else {
            bounds.upper = probe_time;
        }
        if (bounds_closed(bounds) || out.probes >= kSeekMaxProbes) return out;
        probe_time = midpoint(bounds);
    }
}

int seek_with_probe_count(asf_context_t *ctx, int64_t target, int direction, int *probes) {
    *probes = 0;
    if (!xmedia_io_seekable(ctx->io)) return 1;
    // What the probes pass over or drop is read again from wherever the
    // caller goes on: it is not what the file lost.
    DamageSuspension quiet(ctx);
    ReaderProbe state{ctx, direction, ctx->data_offset, kProbeCallBudget};
    const uint64_t duration_us = static_cast<uint64_t>(ctx->play_duration) / kUnitsPerMicrosecond;
    const SeekOutcome outcome = seek_search(target, duration_us, probe_reader, &state);
    *probes = outcome.probes;
    // Back to where the last probe's reading began, from the same reset
    // state, so the caller's next object is the one that probe found.
    const bool placed = reposition(ctx, state.offset);
    return outcome.found && placed ? 0 : 1;
}

}  // namespace asfkit

extern "C" {

int64_t asf_offset_by_timestamp(asf_context_t *ctx, int64_t t, int direction) {
    const uint64_t time = asfkit::clamp_time(t);
    const asf_stream_t *video = ctx->video_stream;
    const uint64_t packet = asfkit::index_usable(video, time) ? asfkit::indexed_packet(video, time, direction)
                                                              : asfkit::estimated_packet(ctx, time);
    return asfkit::packet_position(ctx, packet);
}

int asf_seek(asf_context_t *ctx, int64_t t, int direction) {
    int probes = 0;
    return asfkit::seek_with_probe_count(ctx, t, direction, &probes);
}

}  // extern "C"
