// asf_seek_key: the key object of one stream at or before (backward) or at
// or after (forward) a time.
//
// A starting packet comes from an index when the file has one (an index
// entry names the packet where playback of its time can start), else from a
// search over the packets' send times. From there the payload headers of the
// following packets are read, block by block, up to the first object of the
// stream that lies past the target (backward) or the first key object at or
// after it (forward). When the start turns out to lie too late (its first
// object of the stream is already past the target) the walk starts again a
// growing number of packets earlier. Nothing is assembled: the walk reads
// payload headers alone and allocates nothing.
//
// Times: the caller's are microseconds on the time line of asf_packet_pts
// (the preroll excluded). Payloads store milliseconds with the preroll, and
// so do the Simple Index entries of the muxers we know (ffmpeg's and
// GStreamer's entry i stands for i x interval on that time line); their
// packets' send times leave the preroll out. Object times are compared on
// the stored time line, send times on the caller's. Either way a start that
// lies too late is found out and the walk starts earlier.
#include "asf/seek/key_seek.h"

#include <cstdint>
#include <cstdio>

#include "asf/context_state.h"
#include "asf/index/index_object.h"
#include "asf/data/packet_parser.h"
#include "asf/data/packet_scan.h"
#include "xmedia/buffered_io.h"
#include "xmedia/stream_view.h"

namespace asfkit {

namespace {

constexpr int kAudio = 1;
constexpr int kVideo = 2;

// Packets up to this size are read whole beside the stream's read-ahead,
// this many bytes at a time (a 4 KiB transfer costs little more than one of
// a few bytes); larger ones through the read-ahead.
constexpr int64_t kAsideBytes = 8192;
// A packet is read in pieces of this many bytes: a payload header with the
// usual 8 bytes of replicated data is 17 bytes, and a piece often holds the
// packet's parsing information and its first payload header together.
constexpr size_t kPieceBytes = 64;
// The search over send times stops this many bytes of packets short; the
// walk goes on from there.
constexpr size_t kCloseBytes = 16 * 1024;
// Objects may be presented a little before their packet's send time claims
// (a packet's send time is the earliest presentation time of its payloads
// for the muxers we know, but B-frames are presented out of order).
constexpr int64_t kSendSlackMs = 1000;
// How far a stream's objects may be presented before a key object stored
// ahead of them (the leading B-frames of an open group): a walk that starts
// where the stream's objects are presented this much before a time meets
// every key object presented after that time.
constexpr int64_t kReorderMs = 1000;
// The walk restarts at most this many times, each time twice as far back.
constexpr int kMaxRestarts = 48;
// What the walks of one seek may scan together: real files hold a key object
// of every stream within a few seconds of data, while a crafted one (a
// declared terabyte of filler, a stream without keys) would let a forward
// walk scan to the end of the data. A seek past the budget found nothing.
constexpr int64_t kWalkByteBudget = int64_t{64} << 20;
constexpr int64_t kWalkPacketBudget = int64_t{1} << 18;

constexpr int64_t kUsPerMs = 1000;

int64_t saturated_add(int64_t a, int64_t b) {
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

int64_t saturated_neg(int64_t a) { return a == INT64_MIN ? INT64_MAX : -a; }

int64_t saturated_mul(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    if (a > 0 && b > 0 && a > INT64_MAX / b) return INT64_MAX;
    if (a < 0 && b > 0 && a < INT64_MIN / b) return INT64_MIN;
    return a * b;
}

// The data packets on the packet grid. A packet is read in small pieces
// where its headers are, never whole: the media between the headers is not
// looked at, and a byte stream with a buffer answers most pieces from it.
class Packets {
public:
    Packets(xmedia_io_t *io, int64_t first, uint32_t size, int64_t stop) : io_(io), first_(first), size_(size) {
        count_ = (stop - first) / size + ((stop - first) % size != 0 ? 1 : 0);
        stop_ = stop;
    }

    int64_t count() const { return count_; }
    int64_t position(int64_t n) const { return first_ + n * static_cast<int64_t>(size_); }
    int transfers() const { return transfers_; }
    bool failed() const { return failed_; }
    uint32_t size() const { return size_; }

    // Packet n's payload headers; false when it cannot be read.
    bool scan(int64_t n, ScannedPacket *out) { return scan_bytes(n, size_, out, false); }
    // The same for a walk that goes on to the packets before n.
    bool scan_back(int64_t n, ScannedPacket *out) {
        back_ = true;
        const bool ok = scan_bytes(n, size_, out, false);
        back_ = false;
        return ok;
    }
    // Packet n's parsing information alone.
    bool probe(int64_t n, ScannedPacket *out) { return scan_bytes(n, kPacketHeadBytes, out, false); }
    // Packet n's payload headers through the stream's read-ahead, where the
    // reader is likely to go on from (the key object's packet); the other
    // packets are read beside it, so that the walk does not push them out.
    // `bytes`: what the reader may read from there on.
    bool scan_for_reader(int64_t n, int64_t bytes, ScannedPacket *out) {
        if (bytes > 0 && position(n) <= INT64_MAX - bytes) buffered_expect(io_, position(n), bytes);
        return scan_bytes(n, size_, out, true);
    }

private:
    class Piecewise;

    bool scan_bytes(int64_t n, size_t most, ScannedPacket *out, bool for_reader);
    bool in_place(int64_t pos, int64_t avail, bool for_reader, ScannedPacket *out);

    int64_t read_at(int64_t pos, uint8_t *buf, int n) {
        ++transfers_;
        if (xmedia_io_seek(io_, pos, SEEK_SET) != pos) {
            failed_ = true;
            return -1;
        }
        const int64_t got = xmedia_io_read(io_, buf, n);
        if (got <= 0) failed_ = true;
        return got;
    }

    xmedia_io_t *io_;
    int64_t first_;
    uint32_t size_;
    int64_t stop_;
    int64_t count_;
    int transfers_ = 0;
    bool failed_ = false;
    bool back_ = false;  // the own read-ahead starts a packet before the one asked for
    // The walk's own read-ahead: packets read beside the stream's.
    uint8_t aside_[kAsideBytes];
    int64_t aside_at_ = 0;
    int64_t aside_len_ = 0;
};

// One packet through the stream, a piece at a time.
class Packets::Piecewise final : public PacketSource {
public:
    Piecewise(Packets &owner, int64_t pos, size_t size) : owner_(owner), pos_(pos), size_(size) {}
    size_t size() const override { return size_; }
    bool read(size_t at, size_t n, uint8_t *out) override {
        if (at > size_ || n > size_ - at) return false;
        if (at < piece_at_ || at + n > piece_at_ + piece_len_) {
            const size_t want = size_ - at < kPieceBytes ? size_ - at : kPieceBytes;
            const int64_t got = owner_.read_at(pos_ + static_cast<int64_t>(at), piece_, static_cast<int>(want));
            if (got < static_cast<int64_t>(n)) {
                piece_len_ = 0;
                return false;
            }
            piece_at_ = at;
            piece_len_ = static_cast<size_t>(got);
        }
        for (size_t i = 0; i < n; ++i) out[i] = piece_[at - piece_at_ + i];
        return true;
    }

private:
    Packets &owner_;
    int64_t pos_;
    size_t size_;
    uint8_t piece_[kPieceBytes];
    size_t piece_at_ = 0;
    size_t piece_len_ = 0;
};

// The whole packet in memory: in the caller's block of a memory stream, in
// the read-ahead of a buffered stream (for_reader), else in the walk's own.
// False when none serves (a larger packet) or the read failed (failed_).
bool Packets::in_place(int64_t pos, int64_t avail, bool for_reader, ScannedPacket *out) {
    StreamView view;
    if (xmedia_io_seek(io_, pos, SEEK_SET) != pos) return false;
    if (memory_view(io_, avail, &view) || (for_reader && buffered_view(io_, avail, avail, &view))) {
        if (view.size < avail) return false;
        ++transfers_;
        scan_packet(view.data, static_cast<size_t>(avail), out, size_);
        return true;
    }
    if (avail > kAsideBytes / 2) return false;
    if (pos < aside_at_ || pos + avail > aside_at_ + aside_len_) {
        ++transfers_;
        // Two packets at least: a walk often goes on to the next one (the
        // previous one, backward).
        const int64_t two = 2 * static_cast<int64_t>(size_);
        int64_t n = two < kAsideBytes / 2 ? kAsideBytes / 2 : two > kAsideBytes ? kAsideBytes : two;
        const int64_t from = back_ && pos - first_ >= n - static_cast<int64_t>(size_) ? pos - (n - size_) : pos;
        if (n > stop_ - from) n = stop_ - from;
        int64_t got = buffered_read_aside(io_, aside_, n, from, pos - from + avail);
        if (got == -2) {
            got = xmedia_io_seek(io_, from, SEEK_SET) == from ? xmedia_io_read(io_, aside_, static_cast<int>(n)) : -1;
        }
        aside_at_ = from;
        aside_len_ = got > 0 ? got : 0;
        if (aside_len_ <= pos - from) {  // nothing of the packet asked for
            aside_len_ = 0;
            failed_ = true;
            return false;
        }
    }
    const int64_t at_hand = aside_at_ + aside_len_ - pos;
    scan_packet(aside_ + (pos - aside_at_), static_cast<size_t>(at_hand < avail ? at_hand : avail), out, size_);
    return true;
}

bool Packets::scan_bytes(int64_t n, size_t most, ScannedPacket *out, bool for_reader) {
    const int64_t pos = position(n);
    int64_t avail = stop_ - pos;
    if (avail > static_cast<int64_t>(size_)) avail = size_;
    if (avail > static_cast<int64_t>(most)) avail = static_cast<int64_t>(most);
    if (avail > 0 && in_place(pos, avail, for_reader, out)) return true;
    if (failed_) return false;
    Piecewise packet(*this, pos, static_cast<size_t>(avail));
    scan_packet(packet, out, size_);
    return !failed_;
}

// The stream sought: a number, or 0 for the first video stream declared,
// else the first audio stream. The list holds the stream declared last
// first, so the last match of a walk is the one declared first.
const asf_stream_t *chosen_stream(const asf_context_t *ctx, int number) {
    const asf_stream_t *video = nullptr, *audio = nullptr, *numbered = nullptr;
    for (const asf_stream_t *st = ctx->streams; st != nullptr; st = st->next) {
        const int n = st->flags & 0x7F;
        // The reader gives a payload to the first record of its number in
        // list order; so does the seek.
        if (number != 0 && n == number && numbered == nullptr) numbered = st;
        const int type = asf_stream_type(const_cast<asf_stream_t *>(st));
        if (type == kVideo) video = st;
        if (type == kAudio) audio = st;
    }
    if (number != 0) return numbered;
    return video != nullptr ? video : audio;
}

// The index that tells where playback of a time can start: the stream's own
// Simple Index, else any stream's (a video index serves the other streams
// as a position hint too).
const asf_stream_t *index_holder(const asf_context_t *ctx, const asf_stream_t *sought) {
    auto usable = [](const asf_stream_t *st) {
        return st->index != nullptr && st->index_count > 0 && st->index_interval > 0;
    };
    if (usable(sought)) return sought;
    for (const asf_stream_t *st = ctx->streams; st != nullptr; st = st->next)
        if (usable(st)) return st;
    return nullptr;
}

struct Search {
    Packets &packets;
    int number;
    bool every_object_a_key;  // audio: muxers flag every object or none
    int64_t target_us;        // on the stored time line
    int64_t send_target_us;   // on the send times' line
    bool send_counts_preroll;
    bool backward;
    bool from_first;          // forward to a time at or before 0: the first key object
    int64_t scans_left;       // packets the walks may still scan
    // Backward: a start whose first object of the stream is presented after
    // this is too late (the target itself unless an index says more).
    int64_t late_us;
    // Forward: a start whose first object of the stream is presented at or
    // after this is too late (the target itself unless an index says more),
    // and a walk from `floor` on needs no such check (an index's key object
    // before the target lies there).
    int64_t early_us;
    int64_t floor = 0;

    bool matches(const ObjectStart &s) const { return s.stream == number && s.pts_ms >= 0; }
    bool is_key(const ObjectStart &s) const { return every_object_a_key || s.key; }
    int64_t us(const ObjectStart &s) const { return s.pts_ms * kUsPerMs; }
};

struct Found {
    int64_t packet = -1;
    int64_t pts_ms = -1;
    uint32_t data = 0;  // the first payload's data, from the packet's start
    uint32_t size = 0;  // the object's size; 0 unknown
};

// A packet whose send time is at or before the target and lies at most a
// few KiB before the target's packet, found by interpolation over the send
// times (the first guess from the play duration) with every other step a
// bisection, so that the search stays logarithmic. Each probe aims a few KiB
// before the guess: the walk then reads forward from it, through what a
// buffered stream has just read.
// Keeps packet n's send time t among the context's marks, in packet order;
// a full set drops every other mark first, so that the marks stay spread
// over the file.
void remember_send_time(KeySeekState &k, int64_t n, int64_t t) {
    int at = 0;
    while (at < k.marks && k.mark[at].packet < n) ++at;
    if (at < k.marks && k.mark[at].packet == n) return;
    if (k.marks == kSendTimeMarks) {
        int kept = 0;
        for (int i = 0; i < k.marks; i += 2) k.mark[kept++] = k.mark[i];
        k.marks = kept;
        return remember_send_time(k, n, t);
    }
    for (int i = k.marks; i > at; --i) k.mark[i] = k.mark[i - 1];
    k.mark[at] = {n, t};
    ++k.marks;
}

// From packet `from` on, whose send time is `from_ms`, to packet `to` (whose
// send time is `to_ms`, INT64_MAX when not known) when it is above 0; the
// whole file by default.
int64_t packet_by_send_time(Search &s, asf_context_t *ctx, int64_t from = 0, int64_t from_ms = 0, int64_t to = 0,
                            int64_t to_ms = INT64_MAX) {
    Packets &p = s.packets;
    const int64_t target_ms = s.send_target_us / kUsPerMs;
    const int64_t close = static_cast<int64_t>(kCloseBytes / p.size());
    ScannedPacket head;
    // The muxers we know start their send times at 0 and leave the preroll
    // out of them, so that the data ends at the play duration less the
    // preroll; where that says nothing, the last packet tells.
    int64_t lo = from, hi = p.count();
    int64_t t_lo = from_ms;
    if (target_ms <= t_lo) return from;
    int64_t t_hi = saturated_add(ctx->play_duration / 10000, s.send_counts_preroll ? 0 : saturated_neg(ctx->preroll));
    if (to > from && to < hi) {
        hi = to;
        t_hi = to_ms > t_lo ? to_ms : INT64_MAX;  // else bisection alone
    } else if (t_hi <= t_lo) {
        hi = p.count() - 1;
        if (hi <= 0 || !p.probe(hi, &head)) return 0;
        t_hi = head.parsed ? head.send_time : INT64_MAX;
        if (t_hi <= target_ms) return hi;
    }
    // What earlier searches read narrows this one. A damaged file's send
    // times may not rise with the packets: a mark only ever narrows the
    // bounds, and the walk finds a start that lies too late.
    KeySeekState &k = context_state(ctx)->key_seek;
    for (int i = 0; i < k.marks; ++i) {
        const SendTimeMark &m = k.mark[i];
        if (m.packet <= lo || m.packet >= hi) continue;
        if (m.send_ms <= target_ms) {
            lo = m.packet;
            t_lo = m.send_ms;
        } else {
            hi = m.packet;
            t_hi = m.send_ms;
        }
    }
    // At least one packet apart: with a packet size beyond kCloseBytes the
    // bounds would otherwise stay adjacent and the probe repeat lo for ever.
    const int64_t apart = close > 1 ? close : 1;
    for (int step = 0; hi - lo > apart; ++step) {
        int64_t m = lo + (hi - lo) / 2;
        if (t_hi != INT64_MAX && t_hi > t_lo) {
            // Within [0, 1]: damaged send times (or a header that undercounts
            // the duration) may put the target beyond t_hi, and the guess
            // must stay a packet number.
            double f = static_cast<double>(target_ms - t_lo) / static_cast<double>(t_hi - t_lo);
            if (!(f >= 0)) f = 0;
            if (f > 1) f = 1;
            const int64_t guess = lo + static_cast<int64_t>(f * static_cast<double>(hi - lo));
            if (guess - lo <= close) return lo;  // the walk from lo gets there
            if ((step & 1) == 0) m = guess - close / 2;
        }
        if (m <= lo) m = lo + 1;
        if (m >= hi) m = hi - 1;
        if (!p.probe(m, &head)) return lo;
        // A packet whose header does not read counts as late: the walk
        // from an earlier start passes over it anyway.
        const int64_t t = head.parsed ? head.send_time : INT64_MAX;
        if (head.parsed) remember_send_time(k, m, t);
        if (t <= target_ms) {
            lo = m;
            t_lo = t;
        } else {
            hi = m;
            t_hi = t;
        }
    }
    return lo;
}

// A packet that continues an object holds at least its parsing information
// (the two flag bytes, Send Time, Duration: 8 bytes) and a payload header
// with an offset (stream number, a 1-byte offset, the replicated data length
// and at least 8 bytes of it: 11 bytes), so it carries at most this much
// less than the packet size of the object's bytes.
constexpr uint32_t kLeastOverhead = 19;

// The first packet where the stream's next object can start, when a payload
// of packet n left `rest` bytes of its object to come: they need at least
// that many packets more, filled to the brim.
int64_t next_possible_start(int64_t n, uint64_t rest, uint32_t packet_size) {
    if (rest == 0 || packet_size <= kLeastOverhead) return n + 1;
    return n + 1 + static_cast<int64_t>(rest / (packet_size - kLeastOverhead));
}

// Whether the packet's own objects contradict its send time: one of them is
// presented (its stored time, the later of the two lines) more than
// kSendSlackMs before the packet is sent, which no sending schedule allows
// (GStreamer stamps the packets of avenc video 1000 h after their objects'
// times).
bool send_time_contradicted(const Search &s, const ScannedPacket &pkt) {
    const int64_t sent = static_cast<int64_t>(pkt.send_time) * kUsPerMs;
    for (int i = 0; i < pkt.starts; ++i) {
        const ObjectStart &o = pkt.start[i];
        if (o.pts_ms >= 0 && sent > saturated_add(s.us(o), kSendSlackMs * kUsPerMs)) return true;
    }
    return false;
}

// Walks the packets [start, end). Backward: the last key object at or
// before the target, up to the first object past it. Forward: the first key
// object at or after it. *too_late: the first object of the stream from
// `start` lies past the target already, so the answer may lie before
// `start`. *met: an object of the stream was met. Packets that only continue
// an object of the stream are not read.
Found walk(Search &s, bool &send_contradicted, int64_t start, int64_t end, bool *too_late, bool *met) {
    Found found;
    *too_late = false;
    bool first = true;
    ScannedPacket pkt;
    // Send times may count the preroll or not (muxers differ): the limit
    // takes the later of the two lines. It only ends walks that meet no
    // object of the stream past the target.
    const int64_t later = s.target_us > s.send_target_us ? s.target_us : s.send_target_us;
    const int64_t send_limit = saturated_add(later, kSendSlackMs * kUsPerMs);
    int64_t n = start;
    while (n < end) {
        if (s.scans_left-- <= 0) break;
        if (!s.packets.scan(n, &pkt)) break;
        int64_t next = n + 1;
        if (!pkt.parsed) {
            n = next;
            continue;
        }
        if (s.backward && !send_contradicted && send_time_contradicted(s, pkt)) send_contradicted = true;
        if (s.backward && n > start && !send_contradicted &&
            static_cast<int64_t>(pkt.send_time) * kUsPerMs > send_limit)
            break;
        for (int i = 0; i < pkt.starts; ++i) {
            const ObjectStart &o = pkt.start[i];
            if (!s.matches(o)) continue;
            const bool past = s.us(o) > s.target_us;
            const bool at_or_past = s.us(o) >= s.target_us;
            if (first) {
                first = false;
                if (start > s.floor && !s.from_first && (s.backward ? s.us(o) > s.late_us : s.us(o) >= s.early_us)) {
                    *too_late = true;
                    *met = true;
                    return found;
                }
            }
            if (s.backward) {
                if (past) {
                    *met = true;
                    return found;
                }
                if (s.is_key(o)) found = {n, o.pts_ms, o.data, o.size};
            } else if (s.is_key(o) && (s.from_first || at_or_past)) {
                *met = true;
                return {n, o.pts_ms, o.data, o.size};
            }
        }
        // The stream's last payload in the packet: its object's bytes still to
        // come fill the packets before the next object's start.
        for (int i = pkt.spans - 1; i >= 0; --i) {
            const PayloadSpan &p = pkt.span[i];
            if (p.stream != s.number) continue;
            if (p.object_size > p.end) next = next_possible_start(n, p.object_size - p.end, s.packets.size());
            break;
        }
        n = next;
    }
    // Forward from a start behind every object of the stream: earlier.
    if (!s.backward && first && start > s.floor) *too_late = true;
    *met = !first;
    return found;
}

int64_t walk_budget(uint32_t packet_size) {
    const int64_t by_bytes = kWalkByteBudget / (packet_size != 0 ? packet_size : 1);
    return by_bytes < kWalkPacketBudget ? by_bytes : kWalkPacketBudget;
}

// The first step back: a few KiB of packets.
int64_t first_step(uint32_t packet_size) {
    const int64_t n = static_cast<int64_t>(kCloseBytes / packet_size);
    return n > 1 ? n : 1;
}

// The packet an index names for the target: the stream's own Simple Index,
// else the Index Object (its column for the stream, else its first), else
// another stream's Simple Index; -1 without one. The Index Object's time
// line is taken without the preroll: should its entries count the preroll,
// that names an earlier packet, which costs a longer walk, never a wrong
// answer.
int64_t index_hint(const asf_context_t *ctx, const asf_stream_t *sought, int64_t time_us, int64_t stored_us) {
    const asf_stream_t *holder = index_holder(ctx, sought);
    if (holder != sought || holder == nullptr) {
        const int64_t p = index_object_packet(ctx, sought->flags & 0x7F, time_us > 0 ? time_us / kUsPerMs : 0);
        if (p >= 0) return p;
    }
    if (holder == nullptr || stored_us < 0) return -1;
    // 100-nanosecond units; saturation only makes the entry the last.
    const uint64_t units = static_cast<uint64_t>(saturated_mul(stored_us, 10));
    uint64_t entry = units / static_cast<uint64_t>(holder->index_interval);
    if (entry >= holder->index_count) entry = holder->index_count - 1;
    return holder->index[entry];
}

// A packet at or past the target's in the stream's own Simple Index: the
// one two entries on (the entries rise with the time); 0 when it has none.
int64_t index_bound(const asf_stream_t *st, int64_t stored_us) {
    if (st->index == nullptr || st->index_interval <= 0 || stored_us < 0) return 0;
    const uint64_t units = static_cast<uint64_t>(saturated_mul(stored_us, 10));
    const uint64_t entry = units / static_cast<uint64_t>(st->index_interval);
    if (entry >= st->index_count || st->index_count - entry <= 2) return 0;
    return st->index[entry + 2];
}

// Backward through the stream's own Simple Index. Entry e (the target's)
// names the packet of the last key object at or before e x interval, entry
// e + 1 that of the last one at or before (e + 1) x interval. So the answer
// is the last key object at or before the target in entry e + 1's packet
// when it holds one (one packet read). Else it is entry e's key object,
// unless a key object presented after e x interval and at or before the
// target lies between the two packets; such a one lies behind every object
// presented kReorderMs before e x interval, so the walk starts among those
// (found over the send times between the two packets) rather than at entry
// e's packet, which may lie a whole group of pictures earlier. Returns true
// with *found set when one packet told; else narrows [*start, *end) for the
// walk, with entry e's key object in *fallback (the answer when the walk
// meets none) and the packets before *floor left unwalked.
bool through_own_index(Search &s, asf_context_t *ctx, const asf_stream_t *st, Found *found, int64_t *start,
                       int64_t *end, int64_t *floor, Found *fallback) {
    if (st->index == nullptr || st->index_count < 2 || st->index_interval <= 0 || s.target_us < 0) return false;
    const uint64_t units = static_cast<uint64_t>(saturated_mul(s.target_us, 10));
    const uint64_t entry = units / static_cast<uint64_t>(st->index_interval);
    if (entry + 1 >= st->index_count) return false;
    const int64_t here = st->index[entry], next = st->index[entry + 1];
    if (here > next || next >= s.packets.count()) return false;
    ScannedPacket pkt;
    if (!s.packets.scan_for_reader(next, context_state(ctx)->key_seek.key_read, &pkt) || !pkt.parsed) return false;
    for (int i = pkt.starts - 1; i >= 0; --i) {
        const ObjectStart &o = pkt.start[i];
        if (s.matches(o) && s.is_key(o) && s.us(o) <= s.target_us) {
            *found = {next, o.pts_ms, o.data, o.size};
            return true;
        }
    }
    const int64_t next_send_ms = pkt.send_time;
    *start = here;
    *end = next + 1;
    // Entry e's time, on the stored time line (below the target).
    const int64_t entry_us = static_cast<int64_t>(entry * static_cast<uint64_t>(st->index_interval) / 10);
    const int64_t late_us = entry_us - kReorderMs * kUsPerMs;
    if (next - here <= first_step(s.packets.size()) || late_us <= 0) return false;
    // Entry e's key object, as its packet shows it; an index that names
    // another packet is walked from its entry as before.
    if (!s.packets.scan(here, &pkt) || !pkt.parsed) return false;
    Found key;
    for (int i = 0; i < pkt.starts; ++i) {
        const ObjectStart &o = pkt.start[i];
        if (s.matches(o) && s.is_key(o) && s.us(o) <= entry_us) key = {here, o.pts_ms, o.data, o.size};
    }
    if (key.packet < 0 || key.pts_ms * kUsPerMs >= late_us) return false;
    Search near = s;
    near.send_target_us = saturated_add(late_us, saturated_neg(s.target_us - s.send_target_us));
    const int64_t from = packet_by_send_time(near, ctx, here, pkt.send_time, next, next_send_ms);
    if (from <= here) return false;
    *start = from;
    *floor = here;
    *fallback = key;
    s.late_us = late_us;
    return false;
}

// What the stream's own Simple Index tells a forward seek.
enum class IndexAnswer { kNone, kTold, kWalk };

// Back from the candidate's first payload (packet n, scanned in *pkt, its
// span `at`) over the stream's objects stored before it, to the first one
// presented before from_us: every payload carries its object's time, key
// bit and offset, so one payload of an object tells them, and its offset how
// many packets back the object starts at most (no packet carries more of it
// than its room). The earliest key object at or after the target met on the
// way replaces the candidate in *found. True when the walk got there, or to
// `floor` (whose key object lies before the target); false when the packets
// do not show it (a payload without its object's size, a packet that does
// not read, the budget): a walk forward decides then. No reordering: an
// object presented before from_us lies before every key object presented
// from then on (as the forward walk takes it).
bool back_over_objects(Search &s, int64_t n, ScannedPacket *pkt, int at, int64_t from_us, int64_t floor,
                       Found *found) {
    const uint32_t size = s.packets.size();
    const int64_t room = size > kLeastOverhead ? size - kLeastOverhead : 1;
    for (;;) {
        if (!pkt->parsed || !pkt->all_sized) return false;
        int i = at - 1;
        while (i >= 0 && pkt->span[i].stream != s.number) --i;
        if (i < 0) {
            // Nothing of the stream before: the packet before.
            if (n <= floor) return true;
            if (s.scans_left-- <= 0 || !s.packets.scan_back(--n, pkt)) return false;
            at = pkt->spans;
            continue;
        }
        const PayloadSpan &p = pkt->span[i];
        if (p.pts_ms < 0) return false;
        const int64_t us = p.pts_ms * kUsPerMs;
        if (us < from_us) return true;
        if (p.offset == 0) {
            if ((s.every_object_a_key || p.key) && us >= s.target_us) *found = {n, p.pts_ms, p.data, p.object_size};
            at = i;
            continue;
        }
        // The object starts at least this many packets back.
        int64_t back = (static_cast<int64_t>(p.offset) + room - 1) / room;
        if (back > n - floor) back = n - floor;
        if (back <= 0) return true;
        n -= back;
        if (s.scans_left-- <= 0 || !s.packets.scan_back(n, pkt)) return false;
        at = pkt->spans;
    }
}

// Forward through the stream's own Simple Index. Entry j names the packet of
// the last key object presented at or before j x interval. Let e be the
// target's entry and k the first entry after it that names another packet:
// every key object stored after entry e's, up to entry k's, is presented
// after (k - 1) x interval (else entry k - 1 would name it), and entry k's
// is the last of them. So the answer is the first key object at or after the
// target among those presented from L = max(target, (k - 1) x interval) on:
// one in entry k's packet, unless a key object presented from L on lies
// before it, which the stream's objects before it tell, back to the first
// presented before L (back_over_objects). Where entry k's key objects all lie
// before the target (a key between e x interval and the target), entry k
// takes entry e's place. kTold with *found when that settled it; else kWalk
// with *found the candidate (the answer unless the walk finds one before
// it), *start where the walk starts: as many packets before the candidate's
// as the time from L to it takes at the rate between the two entries' key
// objects, a quarter more; s.floor (entry e's packet: a walk from it needs
// no check) and s.early_us = L. kNone when the index does not serve (none,
// entries that do not rise, a packet that does not hold the key object its
// entry names, a target on an entry's time, whose own key object may be the
// answer).
IndexAnswer forward_through_own_index(Search &s, const asf_stream_t *st, int64_t key_read, Found *found,
                                      int64_t *start) {
    if (st->index == nullptr || st->index_count < 2 || st->index_interval <= 0 || s.target_us <= 0) {
        return IndexAnswer::kNone;
    }
    const uint64_t interval = static_cast<uint64_t>(st->index_interval);  // 100-ns units
    const uint64_t units = static_cast<uint64_t>(saturated_mul(s.target_us, 10));
    uint64_t k = units / interval;
    if (units % interval == 0 || k + 1 >= st->index_count) return IndexAnswer::kNone;
    auto entry_us = [&](uint64_t j) { return static_cast<int64_t>(j * interval / 10); };
    const int64_t count = s.packets.count();
    int64_t here = st->index[k];
    if (here >= count) return IndexAnswer::kNone;
    int64_t here_us = -1;  // entry k's key object, once read
    ScannedPacket pkt;
    auto read_here_key = [&] {
        if (!s.packets.scan(here, &pkt) || !pkt.parsed) return false;
        for (int i = 0; i < pkt.starts; ++i) {
            const ObjectStart &o = pkt.start[i];
            if (s.matches(o) && s.is_key(o) && s.us(o) <= entry_us(k)) here_us = s.us(o);
        }
        return here_us >= 0;
    };
    // The entries before the stream's first key object name its packet (or
    // the first): there, whether entry e's key object lies at or before its
    // time is read, not taken.
    if (here == st->index[0] && !read_here_key()) return IndexAnswer::kNone;
    for (int entries = 0; entries < 4; ++entries) {
        uint64_t j = k + 1;
        while (j < st->index_count && st->index[j] == st->index[k]) ++j;
        if (j >= st->index_count) return IndexAnswer::kNone;
        const int64_t next = st->index[j];
        if (next <= here || next >= count || !s.packets.scan_for_reader(next, key_read, &pkt) || !pkt.parsed) {
            return IndexAnswer::kNone;
        }
        const int64_t low_us = entry_us(j - 1), high_us = entry_us(j);
        int64_t last_us = -1;
        Found candidate;
        for (int i = 0; i < pkt.starts; ++i) {
            const ObjectStart &o = pkt.start[i];
            if (!s.matches(o) || !s.is_key(o)) continue;
            if (s.us(o) <= high_us) last_us = s.us(o);
            if (s.us(o) >= s.target_us && candidate.packet < 0) candidate = {next, o.pts_ms, o.data, o.size};
        }
        if (last_us <= low_us) return IndexAnswer::kNone;
        if (last_us < s.target_us) {
            here = next;
            here_us = last_us;
            k = j;
            continue;
        }
        const int64_t from_us = s.target_us > low_us ? s.target_us : low_us + 1;
        if (candidate.pts_ms * kUsPerMs <= from_us) {
            *found = candidate;
            return IndexAnswer::kTold;
        }
        int at = 0;
        while (at < pkt.spans && pkt.span[at].data != candidate.data) ++at;
        Found earliest = candidate;
        if (at < pkt.spans && back_over_objects(s, next, &pkt, at, from_us, here, &earliest)) {
            *found = earliest;
            return IndexAnswer::kTold;
        }
        if (s.packets.failed()) return IndexAnswer::kNone;
        if (here_us < 0 && !read_here_key()) return IndexAnswer::kNone;
        if (here_us >= last_us) return IndexAnswer::kNone;
        // Packets per microsecond between the two key objects, a quarter more.
        const double rate = static_cast<double>(next - here) / static_cast<double>(last_us - here_us);
        const double back = 1.25 * rate * static_cast<double>(candidate.pts_ms * kUsPerMs - from_us) + 1;
        *start = back >= static_cast<double>(next - here) ? here : next - static_cast<int64_t>(back);
        *found = candidate;
        s.floor = here;
        s.early_us = from_us;
        return IndexAnswer::kWalk;
    }
    return IndexAnswer::kNone;
}

// Whether the send times count the preroll: the first packet's send time
// lies near its first object's time less the preroll when they leave it out
// (the muxers we know), near that time itself when they count it. Asked of
// the file once per context.
bool send_times_count_preroll(asf_context_t *ctx, Packets &packets) {
    int &line = context_state(ctx)->key_seek.send_line;
    if (line == 0) {
        line = 1;
        ScannedPacket pkt;
        if (ctx->preroll > 0 && packets.scan(0, &pkt) && pkt.parsed) {
            for (int i = 0; i < pkt.starts; ++i) {
                if (pkt.start[i].pts_ms < 0) continue;
                const int64_t lead = pkt.start[i].pts_ms - static_cast<int64_t>(pkt.send_time);
                const int64_t off_preroll = lead > ctx->preroll ? lead - ctx->preroll : saturated_add(ctx->preroll, saturated_neg(lead));
                const int64_t off_none = lead < 0 ? -lead : lead;
                if (off_none < off_preroll) line = 2;
                break;
            }
        }
    }
    return line == 2;
}

// What the reader reads from the key object's packet on to deliver it: the
// packets its bytes fill, with some room for the payloads of other streams
// between them.
int64_t expected_read(const Found &key, uint32_t packet_size) {
    const int64_t size = packet_size;
    const int64_t rest = static_cast<int64_t>(key.data) + key.size - size;  // beyond the first packet
    if (rest <= 0 || size <= 2 * static_cast<int64_t>(kLeastOverhead)) return size;
    const int64_t carried = size - 2 * static_cast<int64_t>(kLeastOverhead);
    return size * (2 + rest / carried);
}

bool reposition(asf_context_t *ctx, int64_t pos) {
    asf_reset(ctx);
    if (xmedia_io_seek(ctx->io, pos, SEEK_SET) != pos) return false;
    ctx->io->error = 0;  // the walk's last transfer may have met the end
    return true;
}

}  // namespace

KeySeekOutcome seek_key(asf_context_t *ctx, int64_t time_us, int stream, int direction) {
    KeySeekOutcome out{2, -1, -1, 0, 0};
    if (ctx == nullptr || xmedia_io_seekable(ctx->io) == 0 || ctx->streaming != 0) return out;
    if (stream < 0 || stream > 127 || ctx->max_packet_size == 0 || ctx->data_offset <= 0) return out;
    const asf_stream_t *st = chosen_stream(ctx, stream);
    if (st == nullptr) return out;
    out.stream = st->flags & 0x7F;

    // The packets lie between the first one and the end of the data or of
    // the file, whichever comes first.
    int64_t stop = data_end(ctx);
    const int64_t length = xmedia_io_length(ctx->io);
    if (length > 0 && length < stop) stop = length;
    if (stop <= ctx->data_offset) {
        out.result = 1;
        reposition(ctx, ctx->data_offset);
        return out;
    }
    Packets packets(ctx->io, ctx->data_offset, ctx->max_packet_size, stop);
    const int64_t preroll_us = saturated_mul(ctx->preroll, kUsPerMs);
    const bool send_counts_preroll = send_times_count_preroll(ctx, packets);
    Search s{packets,
             out.stream,
             asf_stream_type(const_cast<asf_stream_t *>(st)) == kAudio,
             saturated_add(time_us, preroll_us),
             send_counts_preroll ? saturated_add(time_us, preroll_us) : time_us,
             send_counts_preroll,
             direction != 0,
             direction == 0 && time_us <= 0,
             walk_budget(packets.size()),
             saturated_add(time_us, preroll_us),
             saturated_add(time_us, preroll_us)};

    int64_t start = 0;
    int64_t end = packets.count();
    int64_t floor = 0;  // the walks start no earlier
    Found found, fallback;
    bool told = false;
    IndexAnswer forward = IndexAnswer::kNone;
    if (s.backward && through_own_index(s, ctx, st, &found, &start, &end, &floor, &fallback)) {
        told = true;
    } else if (!s.backward && !s.from_first &&
               (forward = forward_through_own_index(s, st, context_state(ctx)->key_seek.key_read, &found, &start)) !=
                   IndexAnswer::kNone) {
        told = forward == IndexAnswer::kTold;
        if (!told) {
            // The walk covers the packets before the candidate's, which is
            // the answer when the walk finds none.
            floor = s.floor;
            fallback = found;
            found = Found{};
            end = fallback.packet;
        }
    } else if (!s.from_first && end == packets.count()) {
        const int64_t hint = index_hint(ctx, st, time_us, s.target_us);
        if (hint < 0 || hint >= packets.count()) {
            start = packet_by_send_time(s, ctx);
        } else {
            start = hint;
            // Forward needs no key before the target: the walk starts from
            // the packets sent just before it rather than from the key the
            // index names, which may lie most of an interval earlier. A
            // start that turns out too late moves back as any other.
            ScannedPacket head;
            if (!s.backward && packets.probe(hint, &head) && head.parsed)
                start = packet_by_send_time(s, ctx, hint, head.send_time, index_bound(st, s.target_us));
        }
    }

    // Starts that lie too late move back, a growing number of packets at a
    // time. Backward walks only the packets before the last start: those
    // from it on hold no key object at or before the target. Forward walks
    // on to the end from each new start. A backward walk that met the
    // stream early enough and found no key object leaves the index's.
    int64_t step = first_step(packets.size());
    for (int restart = 0; !told; ++restart) {
        bool too_late = false, met = false;
        found = walk(s, context_state(ctx)->key_seek.send_contradicted, start, end, &too_late, &met);
        if (packets.failed()) break;
        if (found.packet < 0 && fallback.packet >= 0 && met && !too_late) found = fallback;
        const bool earlier = too_late || (s.backward && found.packet < 0);
        if (!earlier || start <= floor || restart >= kMaxRestarts) break;
        if (s.backward) end = start;
        start = start - floor > step ? start - step : floor;
        step = step > INT64_MAX / 2 ? INT64_MAX : step * 2;
    }
    if (found.packet < 0 && fallback.packet >= 0 && !packets.failed()) found = fallback;
    out.transfers = packets.transfers();
    if (packets.failed() && found.packet < 0) {
        out.result = 3;
        reposition(ctx, ctx->data_offset);
        return out;
    }
    if (found.packet < 0) {
        out.result = 1;
        reposition(ctx, s.backward ? ctx->data_offset : stop);
        return out;
    }
    out.packet = found.packet;
    out.pts_ms = found.pts_ms;
    const int64_t at = packets.position(found.packet);
    out.result = reposition(ctx, at) ? 0 : 3;
    if (out.result == 0) {
        hold_back_until_key(ctx, out.stream, at + found.data);
        const int64_t read = expected_read(found, packets.size());
        int64_t &key_read = context_state(ctx)->key_seek.key_read;
        if (read > key_read) key_read = read;
        buffered_expect(ctx->io, at, read);
    }
    return out;
}


}  // namespace asfkit

extern "C" {

int asf_seek_key(asf_context_t *ctx, int64_t time_us, int stream, int direction) {
    return asfkit::seek_key(ctx, time_us, stream, direction).result;
}

}  // extern "C"
