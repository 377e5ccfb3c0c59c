// The packet grid walked from the first data packet: a packet the reader
// takes is kept; one it rejects is removed when a packet (or the end of the
// data) follows on the grid, since then the packet itself is damaged;
// otherwise bytes were inserted or lost in front of it, and the walk scans
// for the next place where a packet starts that passes the strict check and
// is followed by another (or by the end), removing what it passed as junk.
// The scan looks closely only where such a packet may start (a block search,
// asf/data/packet_resync.h, passes the other bytes, runs of zeros eight at a
// time). Every byte is looked at a bounded number of times, so the cost
// stays linear in the size of the data however it is damaged.
#include "asf/repair/data_walk.h"

#include <asfkit/asf_repair.h>

#include <algorithm>
#include <cstring>

#include "asf/data/packet_layout.h"
#include "asf/data/packet_resync.h"
#include "asf/guids.h"
#include "xmedia/byte_order.h"
#include "xmedia/alloc.h"

namespace asfkit {

namespace {

// A media object of one stream while its payloads arrive.
struct Assembling {
    bool active = false;
    bool broken = false;  // started in its middle, or bytes beyond its size
    uint32_t number = 0;
    uint32_t size = 0;
    uint64_t received = 0;
    int64_t first_packet = 0;
    int64_t first_pos = 0;  // file position of that packet
    int64_t pts = -1;
    bool key = false;
    int payloads = 0;
    uint32_t send = 0;     // the Send Time of the packet of its first payload
    uint32_t send_last = 0;  // and of its last
    int64_t size_at = -1;  // file position of its Media Object Size field (a first payload at offset 0)
    bool size_mended = false;  // that size set by a mend of the walk
};

// Where a stream's objects stand, in the order they are stored: the latest
// presentation time among those that lie within their packet's Send Time,
// and the number and time of the last object started.
struct StreamOrder {
    int64_t latest_pts = -1;
    int64_t last_pts = -1;
    int64_t last_number = -1;
};

// An object that did not complete though its one payload at offset 0 was
// followed by another object of its stream (or by the end of the data).
struct SizeCandidate {
    uint8_t stream;
    Assembling object;
    bool tracked;        // `where` holds its payload
    PayloadDrop where;
};

class Walker {
public:
    Walker(SourceWindow &source, const RepairStreams &streams, DataWalk &walk, const DataMends *mends)
        : source_(source), streams_(streams), walk_(walk), mends_(mends) {
        for (int64_t &p : first_pts_) p = -1;
        for (int64_t &p : end_pts_) p = -1;
        for (int64_t &p : last_pts_) p = -1;
        for (int64_t &p : first_any_) p = -1;
        for (int b = 0; b < 256; ++b) stream_bytes_.has[b] = streams.declared.known[b & kStreamNumber];
    }

    int run();

private:
    PacketVerdict verdict(int64_t pos, bool strict) {
        // With the bytes behind the packet at hand (all but the file's last
        // packet), its fields are loaded without a bound check each.
        size_t readable = walk_.packet_size + kCursorSlack;
        const uint8_t *p = source_.at(pos, readable);
        if (p == nullptr) {
            readable = walk_.packet_size;
            p = source_.at(pos, readable);
        }
        if (p == nullptr) return PacketVerdict::kRejected;
        return check_packet(p, walk_.packet_size, streams_.declared, strict, &packet_, data_bytes(), readable);
    }
    // The data that can carry a media object: the span the walk covers.
    int64_t data_bytes() const { return walk_.limit - walk_.data_start; }
    bool taken(int64_t pos, bool strict) { return verdict(pos, strict) == PacketVerdict::kTaken; }
    bool at_end(int64_t pos) {
        return pos >= walk_.limit || static_cast<uint64_t>(walk_.limit - pos) < walk_.packet_size ||
               (!walk_.limit_declared && index_object_at(source_, pos));
    }
    // A packet, or the end of the data, at pos.
    bool packet_or_end(int64_t pos) {
        CheckedPacket keep = packet_;
        bool ok = at_end(pos) || verdict(pos, false) != PacketVerdict::kRejected;
        packet_ = keep;
        return ok;
    }
    bool keep_cut_packet(int64_t pos);
    // A packet on the grid; v: its verdict, packet_ its check (else checked here).
    bool grid_packet(int64_t pos) { return grid_packet(pos, verdict(pos, false)); }
    bool grid_packet(int64_t pos, PacketVerdict v);
    bool keep_packet(int64_t pos);
    bool clamp_padding(int64_t pos);
    // last: the packet's last payload, behind which the reader goes on to the next packet.
    bool payload(const CheckedPayload &pl, int64_t packet, int64_t packet_pos, bool last);
    void widest(const Assembling &a, int64_t end) {
        if (end - a.first_pos > walk_.widest_object) walk_.widest_object = end - a.first_pos;
    }
    // An object that ends unfinished: a fragment, and a candidate for a
    // mended size when its one payload may be all of it.
    bool unfinished(uint8_t stream, const Assembling &a) {
        ++walk_.fragments;
        if (a.payloads != 1 || a.broken || a.size_at < 0) return keep_fragment(stream);
        PodVec<PayloadDrop> &parts = parts_[stream];
        const bool tracked = parts.size() == 1;
        const PayloadDrop where = tracked ? parts[0] : PayloadDrop{};
        parts_total_ -= parts.size();
        parts.truncate(0);
        if (tracked) ++held_by_candidates_;
        return candidates_.push(SizeCandidate{stream, a, tracked, where});
    }
    bool runs_backwards(const CheckedPayload &pl) const;
    bool starts_behind(const CheckedPayload &pl) const;
    // Whether a payload of the packet at hand runs backwards, its time moved
    // as the walk moves it.
    bool packet_runs_backwards() const {
        for (int i = 0; i < packet_.payloads; ++i) {
            CheckedPayload pl = packet_.payload[i];
            shift_time(pl);
            if (runs_backwards(pl)) return true;
        }
        return false;
    }
    void note_order(const CheckedPayload &pl);
    void end_behind_stated_end(int64_t pos);
    bool track(uint8_t stream, PayloadDrop at);
    bool keep_fragment(uint8_t stream);
    bool shift_time(CheckedPayload &pl) const;
    void moved_time(CheckedPayload &pl);
    void prove_offsets();
    bool mend_sizes();
    bool mended_size(Assembling &a) const;
    bool note_mended_size(const Assembling &a);
    void find_offsets();
    bool complete(uint8_t stream, const Assembling &a, int64_t last_packet);
    int64_t resync(int64_t from);
    int64_t next_candidate(int64_t q);
    int64_t end_from(int64_t pos);
    int64_t hole_packets(int64_t pos, int64_t most);
    // The last position where a whole packet fits in the data.
    int64_t last_slot() const { return walk_.limit - static_cast<int64_t>(walk_.packet_size); }
    int failure() const {
        return source_.no_memory() || no_memory_ ? ASF_REPAIR_NO_MEMORY : ASF_REPAIR_IO_FAILED;
    }

    SourceWindow &source_;
    const RepairStreams &streams_;
    DataWalk &walk_;
    CheckedPacket packet_;
    Assembling objects_[128];
    StreamOrder order_[128];
    bool packet_backward_ = false;  // the packet being kept runs backwards
    PodVec<SizeCandidate> candidates_;
    LatestEnd ends_;  // the measured duration's one rule (asf/data/data_times.h)
    int64_t first_pts_[128];  // per stream: the earliest time and the latest end of its objects
    int64_t end_pts_[128];
    int64_t last_pts_[128];
    bool no_memory_ = false;
    // A walk with mends: where it is in their drops, whether the packet at
    // hand lost every payload it lists.
    const DataMends *mends_;
    size_t next_drop_ = 0;
    bool emptied_ = false;
    // The walk over the file as it is: the payloads of the object each
    // stream assembles (a fragment's, should it not complete).
    PodVec<PayloadDrop> parts_[128];
    size_t parts_total_ = 0;
    size_t held_by_candidates_ = 0;  // candidates' payloads, held until mend_sizes
    // Per stream: the earliest time of any object (those timed beyond their
    // packet included), objects, the longest one; for a stream whose times
    // a mend moves, objects whose time does not agree with their packet's
    // send time, and times below the offset.
    int64_t first_any_[128];
    int64_t count_[128] = {};
    int64_t longest_[128] = {};
    int64_t disagree_[128] = {};
    bool below_[128] = {};
    ByteSet stream_bytes_;  // the stream bytes (number and key bit) of the declared streams
};

// How far an object's time may lie behind its packet's Send Time and the
// preroll: muxers present an object within a few hundred milliseconds of
// sending it (plus the preroll); a time beyond that is a damaged field.
constexpr int64_t kSendSlackMs = 5000;
constexpr int64_t kOffsetSlackMs = 60000;
// Time running backwards in a stream. A stream's latest time counts only
// objects presented at most kOrderSlackMs after their packet's Send Time
// and the preroll (a later one is a damaged field, or a long packet's later
// payloads); objects may be presented up to the same again before theirs
// (B-frames, which are presented before the picture stored ahead of them).
// Send Times rise from packet to packet, so an object presented more than
// both before the latest time is out of order.
constexpr int64_t kOrderSlackMs = 1000;
constexpr int64_t kBackwardMs = 2 * kOrderSlackMs;

bool Walker::complete(uint8_t stream, const Assembling &a, int64_t last_packet) {
    ++walk_.objects;
    int64_t pts = a.pts;
    ++count_[stream];
    if (pts >= 0 && (first_any_[stream] < 0 || pts < first_any_[stream])) first_any_[stream] = pts;
    const int64_t offset = mends_ != nullptr ? mends_->offset_ms[stream] : 0;
    if (offset > 0 && pts >= 0) {
        // Its time, moved back, against the Send Time of the packet that
        // completes it (its first payload may close a packet of the other
        // streams): on the moved time line where the muxer stamped the send
        // times with the offset too, else as stored.
        const int64_t send = a.send_last >= offset ? a.send_last - offset : a.send_last;
        const int64_t gap = pts - send - walk_.preroll_ms;
        if (walk_.preroll_ms < 0 || gap > kSendSlackMs || gap < -kSendSlackMs) ++disagree_[stream];
    }
    if (pts >= 0 && walk_.preroll_ms >= 0 && pts > static_cast<int64_t>(a.send) + walk_.preroll_ms + kSendSlackMs) {
        // Timed beyond what its packet allows: damage, never a reason to
        // widen the duration. An index entry places it by its Send Time.
        ++walk_.late_times;
        pts = static_cast<int64_t>(a.send) + walk_.preroll_ms;
    } else if (pts >= 0) {
        // How long the object plays: the measured duration's one rule
        // (asf/data/data_times.h), as asf_measured_duration has it.
        const int64_t length = ends_.add(streams_.pace[stream], stream, pts, a.size);
        if (first_pts_[stream] < 0 || pts < first_pts_[stream]) first_pts_[stream] = pts;
        if (pts + length > end_pts_[stream]) end_pts_[stream] = pts + length;
        if (pts > last_pts_[stream]) last_pts_[stream] = pts;
        if (length > walk_.longest_object) walk_.longest_object = length;
        if (length > longest_[stream]) longest_[stream] = length;
        if (pts > walk_.latest_pts) walk_.latest_pts = pts;
        if (pts + length > walk_.latest_end) walk_.latest_end = pts + length;
    }
    if (walk_.objects_to != nullptr && pts >= 0 && !walk_.objects_to->object(stream, pts, a.key, a.first_packet))
        return false;
    if (a.key && streams_.video[stream] && pts >= 0)
        return walk_.keys.push(KeyObject{stream, pts, a.first_packet, last_packet});
    return true;
}

// Whether a payload runs backwards in its stream, as a reader of the stored
// order sees it: an object started more than kBackwardMs before the latest
// time of its stream, or one that repeats its stream's last object
// or an earlier one (its number at or behind the last one started, its time
// not after it), or a later payload of an object its stream has passed.
// Media Object Numbers step by one per object of a stream (modulo 256 in
// the low byte every muxer writes), so a B-frame, whose time lies before
// the last, never has a number behind it.
bool Walker::runs_backwards(const CheckedPayload &pl) const {
    const Assembling &a = objects_[pl.stream];
    if (!pl.compressed && pl.offset != 0 && a.active && a.number == pl.object_number) return false;
    return starts_behind(pl);
}

// The same for a payload that does not continue its stream's object in
// progress.
bool Walker::starts_behind(const CheckedPayload &pl) const {
    const StreamOrder &o = order_[pl.stream];
    if (o.last_number < 0) return false;
    const bool later_payload = !pl.compressed && pl.offset != 0;
    const bool number_behind = ((static_cast<uint64_t>(o.last_number) - pl.object_number) & 0xFF) < 128;
    if (later_payload) return number_behind;
    if (pl.pts_ms < 0) return false;
    if (o.latest_pts >= 0 && pl.pts_ms + kBackwardMs < o.latest_pts) return true;
    return !pl.compressed && number_behind && pl.pts_ms <= o.last_pts;
}

// An object started: its stream's order moves on. A time well past its
// packet's Send Time must not make the objects after it look early (nor
// any time, where the preroll cannot be trusted).
void Walker::note_order(const CheckedPayload &pl) {
    StreamOrder &o = order_[pl.stream];
    o.last_number = pl.object_number;
    o.last_pts = pl.pts_ms;
    const bool plausible = walk_.preroll_ms >= 0 &&
                           pl.pts_ms <= static_cast<int64_t>(packet_.send_time) + walk_.preroll_ms + kOrderSlackMs;
    if (pl.pts_ms > o.latest_pts && plausible) o.latest_pts = pl.pts_ms;
}

// The reader's assembly, reduced to what completes: a payload at offset 0,
// or of another object number, starts an object; it completes when its
// payloads have brought exactly its size.
bool Walker::payload(const CheckedPayload &given, int64_t packet, int64_t packet_pos, bool last) {
    CheckedPayload pl = given;
    moved_time(pl);
    Assembling &a = objects_[pl.stream];
    const bool starts = pl.compressed || pl.offset == 0 || !a.active || a.number != pl.object_number;
    if (starts && a.active) {
        a.active = false;
        if (!unfinished(pl.stream, a)) return false;
    }
    // Time order, judged where an object starts (the payloads that continue
    // one never run backwards).
    if (starts && starts_behind(pl)) packet_backward_ = true;
    if (starts && (pl.compressed || pl.offset == 0)) note_order(pl);
    if (pl.compressed) {
        Assembling whole;
        whole.size = pl.length;
        whole.pts = pl.pts_ms;
        whole.key = pl.key;
        whole.first_packet = packet;
        whole.first_pos = packet_pos;
        whole.send = packet_.send_time;
        whole.send_last = packet_.send_time;
        widest(whole, packet_pos + (last ? walk_.packet_size : pl.end));
        if (pl.key && streams_.video[pl.stream] && !walk_.key_starts.push(KeyStart{pl.stream, packet})) return false;
        return complete(pl.stream, whole, packet);
    }
    if (starts) {
        a = Assembling{};
        a.active = true;
        a.broken = pl.offset != 0;
        a.number = pl.object_number;
        a.size = pl.object_size;
        a.first_packet = packet;
        a.first_pos = packet_pos;
        a.pts = pl.pts_ms;
        a.key = pl.key;
        a.size_at = pl.size_at != 0 && pl.offset == 0 ? packet_pos + pl.size_at : -1;
        a.size_mended = mended_size(a);
        a.send = packet_.send_time;
        if (pl.key && pl.offset == 0 && streams_.video[pl.stream] &&
            !walk_.key_starts.push(KeyStart{pl.stream, packet}))
            return false;
    }
    if (!track(pl.stream, PayloadDrop{packet_pos, pl.header})) return false;
    a.send_last = packet_.send_time;
    ++a.payloads;
    a.received += pl.length;
    if (a.received > a.size) a.broken = true;
    if (a.received == a.size && !a.broken) {
        a.active = false;
        if (a.size_mended && !note_mended_size(a)) return false;
        widest(a, packet_pos + (last ? walk_.packet_size : pl.end));
        parts_total_ -= parts_[pl.stream].size();
        parts_[pl.stream].truncate(0);
        return complete(pl.stream, a, packet);
    }
    return true;
}

// A walk with mends moves the times of an offset stream back (a time below
// the offset stays, and the offset is then not proven).
bool Walker::shift_time(CheckedPayload &pl) const {
    const int64_t offset = mends_ != nullptr ? mends_->offset_ms[pl.stream] : 0;
    if (offset <= 0 || pl.pts_ms < 0) return true;
    if (pl.pts_ms < offset) return false;
    pl.pts_ms -= offset;
    return true;
}

void Walker::moved_time(CheckedPayload &pl) {
    if (!shift_time(pl)) below_[pl.stream] = true;
}

// The payloads of the object a stream assembles, in the walk over the file
// as it is; past kMostDropped none (the fragments then stay).
bool Walker::track(uint8_t stream, PayloadDrop at) {
    if (mends_ != nullptr || walk_.fragments_untracked) return true;
    if (walk_.fragment_payloads.size() + parts_total_ + held_by_candidates_ >= kMostDropped) {
        walk_.fragments_untracked = true;
        return true;
    }
    ++parts_total_;
    return parts_[stream].push(at);
}

bool Walker::keep_fragment(uint8_t stream) {
    PodVec<PayloadDrop> &parts = parts_[stream];
    bool ok = true;
    for (size_t i = 0; i < parts.size() && ok && !walk_.fragments_untracked; ++i)
        ok = walk_.fragment_payloads.push(parts[i]);
    parts_total_ -= parts.size();
    parts.truncate(0);
    return ok;
}

// A Padding Length beyond the packet is set to 0: the reader skips padding
// from behind the payloads and would skip past the packets that follow,
// while with none it goes on to the packet's end all the same. (Only a
// packet of several payloads keeps one: a single payload's length depends
// on the padding, and one that does not fit is not kept.) 0 is also what a
// second walk over the repaired packet finds fitting, whatever payloads it
// then keeps.
bool Walker::clamp_padding(int64_t pos) {
    ++walk_.paddings_clamped;
    return walk_.patches.push(BytePatch{pos + static_cast<int64_t>(packet_.padding_at), packet_.padding_width, 0});
}

bool Walker::keep_packet(int64_t pos) {
    // A walk with mends leaves out the payloads of fragments; a packet left
    // with none is removed (payloads of undeclared streams alone are a
    // packet the reader rejects).
    bool dropped[kMaxPacketPayloads] = {};
    int drops = 0;
    emptied_ = false;
    if (mends_ != nullptr && mends_->drops != nullptr) {
        const PodVec<PayloadDrop> &d = *mends_->drops;
        while (next_drop_ < d.size() && d[next_drop_].packet < pos) ++next_drop_;
        for (size_t k = next_drop_; k < d.size() && d[k].packet == pos; ++k) {
            for (int i = 0; i < packet_.payloads; ++i) {
                if (packet_.payload[i].header != d[k].header || dropped[i]) continue;
                dropped[i] = true;
                ++drops;
            }
        }
    }
    if (drops > 0 && drops == packet_.payloads) {
        ++walk_.packets_emptied;
        if (packet_.undeclared) --walk_.undeclared_packets;
        emptied_ = true;
        return true;
    }
    const int64_t number = walk_.kept++;
    KeptRun *last = walk_.runs.empty() ? nullptr : &walk_.runs.back();
    if (last != nullptr && last->from + last->packets * walk_.packet_size == pos)
        ++last->packets;
    else if (!walk_.runs.push(KeptRun{pos, 1}))
        return false;
    const int64_t send_end = static_cast<int64_t>(packet_.send_time) + packet_.duration;
    if (send_end > walk_.latest_send_end) walk_.latest_send_end = send_end;
    packet_backward_ = false;
    int final_payload = packet_.payloads - 1;
    while (final_payload > 0 && dropped[final_payload]) --final_payload;
    for (int i = 0; i < packet_.payloads; ++i) {
        if (dropped[i]) {
            if (!walk_.drops.push(PayloadDrop{number, packet_.payload[i].header})) return false;
            continue;
        }
        if (!payload(packet_.payload[i], number, pos, i == final_payload)) return false;
    }
    if (packet_backward_) ++walk_.backward_packets;
    return true;
}

// A last packet the file cuts short keeps the payloads wholly present in
// it: all of them (only padding was lost, which the repaired file restores
// as zeros), or the leading ones, its payload count lowered to them. What
// starts in the part that is gone is lost, and counted; a packet of which
// no payload is whole is removed.
bool Walker::keep_cut_packet(int64_t pos) {
    const size_t present = static_cast<size_t>(walk_.limit - pos);
    if (present >= walk_.packet_size) return false;
    const uint8_t *p = source_.at(pos, present);
    if (p == nullptr) return false;
    uint8_t *whole = static_cast<uint8_t *>(mem_calloc(walk_.packet_size, 1));
    if (whole == nullptr) {
        no_memory_ = true;
        return false;
    }
    std::memcpy(whole, p, present);
    const PacketVerdict v = check_packet(whole, walk_.packet_size, streams_.declared, false, &packet_, data_bytes());
    mem_free(whole);
    if (v == PacketVerdict::kRejected) return false;
    int whole_payloads = 0;
    while (whole_payloads < packet_.payloads && packet_.payload[whole_payloads].end <= present) ++whole_payloads;
    for (int i = whole_payloads; i < packet_.payloads; ++i)
        if (packet_.payload[i].compressed || packet_.payload[i].offset == 0) ++walk_.objects_cut;
    if (packet_.undeclared) ++walk_.undeclared_packets;
    if (packet_.padding_beyond && !clamp_padding(pos)) {
        no_memory_ = true;
        return false;
    }
    const bool all = v == PacketVerdict::kTaken && packet_.payloads_end <= present;
    if (!all) {
        // Only the payload count of a packet of several payloads can say
        // where its payloads end.
        if (whole_payloads == 0 || packet_.payload_flags_at == 0 || packet_.payload_flags_at >= present) return false;
        const uint8_t flags = p[packet_.payload_flags_at];
        const uint32_t count = packet_.payload[whole_payloads - 1].header + 1u;
        if (!walk_.patches.push(BytePatch{pos + static_cast<int64_t>(packet_.payload_flags_at), 1,
                                          static_cast<uint32_t>((flags & 0xC0) | count)})) {
            no_memory_ = true;
            return false;
        }
        packet_.payloads = whole_payloads;
    }
    if (!keep_packet(pos)) {
        no_memory_ = true;
        return false;
    }
    if (emptied_) {
        // Nothing of it is left: removed as a cut packet is.
        --walk_.packets_emptied;
        return false;
    }
    walk_.tail_fill = static_cast<int64_t>(walk_.packet_size - present);
    return true;
}

// What the scan reads at a time (the source window holds twice as much).
constexpr int64_t kScanBlock = static_cast<int64_t>(SourceWindow::kBlock / 2);

// The first position from q on where the scan must look closely: where a
// packet may start that passes the strict check, where an index object may
// start (when no size tells where the data ends), or the first behind the
// last packet slot. -1 when the bytes cannot be read.
int64_t Walker::next_candidate(int64_t q) {
    const int64_t last = last_slot();
    const bool index = !walk_.limit_declared;
    while (q <= last) {
        // A hole of the file (zeros, read or not): no start lies in it but
        // perhaps at its last byte, whose Property Flags lie behind it.
        const int64_t present = source_.present_from(q);
        if (present - 1 > q) {
            q = std::min(present - 1, last + 1);
            continue;
        }
        const int64_t want = std::min(kScanBlock, source_.length() - q);
        const uint8_t *p = source_.at(q, static_cast<size_t>(want));
        if (p == nullptr) return -1;
        const size_t stop = static_cast<size_t>(std::min(want, last - q + 1));
        const size_t i = find_packet_start(p, static_cast<size_t>(want), 0, stop, stream_bytes_, index);
        if (i < stop) return q + static_cast<int64_t>(i);
        q += static_cast<int64_t>(stop);
    }
    return q;
}

// Packets from pos on (at most `most`) that lie whole in a hole of the file:
// zeros, which the reader rejects (Property Flags of zero), counted without
// reading them.
int64_t Walker::hole_packets(int64_t pos, int64_t most) {
    if (walk_.scan_every_byte || most <= 0) return 0;
    const int64_t zeros = (source_.present_from(pos) - pos) / static_cast<int64_t>(walk_.packet_size);
    return std::min(zeros, most);
}

// The first place after from where a packet passes the strict check and a
// packet or the end follows it; the end of the data when there is none.
// scan_every_byte looks at every position in turn (the reference the
// block search is held to by the tests and the repair fuzz target).
int64_t Walker::resync(int64_t from) {
    for (int64_t q = from + 1;; ++q) {
        if (!walk_.scan_every_byte) {
            q = next_candidate(q);
            if (q < 0) return -1;
        }
        if (at_end(q)) return -2;
        const uint8_t *p = source_.at(q, 1);
        if (p == nullptr) return -1;
        // The first bytes the muxers write: 0x82, or Length Type Flags
        // (bit 7 clear) where no error correction part is written.
        if (*p != 0x82 && (*p & 0x80) != 0) continue;
        if (taken(q, true) && packet_or_end(q + walk_.packet_size)) return q;
    }
}

// The first position from pos on where the data ends (at_end): an index
// object, where no size tells the end, or the first behind the last slot.
// Bytes that cannot be read hold no index object (the walk's caller sees
// the failure).
int64_t Walker::end_from(int64_t pos) {
    if (walk_.scan_every_byte) {
        while (!at_end(pos)) ++pos;
        return pos;
    }
    const int64_t last = last_slot();
    while (pos <= last && !walk_.limit_declared) {
        const int64_t present = source_.present_from(pos);
        if (present > pos) {
            pos = present;
            continue;
        }
        const int64_t want = std::min(kScanBlock, last - pos + 1);
        const uint8_t *p = source_.at(pos, static_cast<size_t>(want));
        if (p == nullptr) break;
        const size_t i = find_byte(p, 0, static_cast<size_t>(want), index_first_bytes());
        pos += static_cast<int64_t>(i);
        if (i < static_cast<size_t>(want)) {
            if (index_object_at(source_, pos)) return pos;
            ++pos;
        }
    }
    return pos > last ? pos : last + 1;
}

// A packet on the grid: kept when the reader takes it or its first
// payloads, else removed. Where a payload header that does not fit stops the
// reader, the packet's payload count is lowered to the payloads in front of
// it: the reader would otherwise read on from there, taking media bytes for
// payload headers, and could run past the packet's end and lose the next.
bool Walker::grid_packet(int64_t pos, PacketVerdict v) {
    if (v == PacketVerdict::kRejected) {
        ++walk_.packets_removed;
        return true;
    }
    if (v == PacketVerdict::kTaken) return keep_packet(pos);
    if (packet_.undeclared) ++walk_.undeclared_packets;
    // The writer lowers the count and the padding (recheck_packets).
    if (packet_.padding_beyond) {
        ++walk_.paddings_clamped;
        walk_.recheck_packets = true;
    }
    if (!packet_.stopped) return keep_packet(pos);
    ++walk_.trimmed_packets;
    walk_.recheck_packets = true;
    return keep_packet(pos);
}

int Walker::run() {
    int64_t pos = walk_.data_start;
    const int64_t packet = walk_.packet_size;
    while (!at_end(pos)) {
        const PacketVerdict v = verdict(pos, false);
        if (walk_.stated_end >= 0 && pos >= walk_.stated_end && v != PacketVerdict::kRejected &&
            packet_runs_backwards()) {
            end_behind_stated_end(pos);
            break;
        }
        // A packet the reader takes, whole or its first payloads, is kept:
        // what the reader delivers from it stays. One it rejects is damaged
        // in place where a packet (or the end) follows on the grid;
        // otherwise bytes were inserted or lost in front of it (even where
        // the Data Object's size fits the file: an insertion and a loss may
        // balance).
        const bool on_grid = v != PacketVerdict::kRejected || packet_or_end(pos + packet);
        if (on_grid) {
            if (!grid_packet(pos, v)) return ASF_REPAIR_NO_MEMORY;
            pos += packet;
            continue;
        }
        if (source_.failed() || source_.no_memory()) return failure();
        int64_t next = resync(pos);
        if (next == -1) return failure();
        if (next >= 0 && (next - pos) % packet != 0) {
            // Junk up to the next packet; what the reader takes on the old
            // grid inside it stays (it delivers those objects).
            int64_t junk_from = pos;
            for (int64_t x = pos + packet; next - x >= packet; x += packet) {
                x += hole_packets(x, (next - x) / packet) * packet;
                if (next - x < packet) break;
                const PacketVerdict vx = verdict(x, false);
                if (vx == PacketVerdict::kRejected) continue;
                walk_.junk_bytes += x - junk_from;
                if (!grid_packet(x, vx)) return ASF_REPAIR_NO_MEMORY;
                junk_from = x + packet;
            }
            walk_.junk_bytes += next - junk_from;
            pos = next;
            continue;
        }
        // Packets damaged in a row up to the next good one, or nothing good
        // up to the end of the data: the grid goes on through them.
        int64_t stop = next;
        if (next == -2) {
            stop = end_from(pos);
            if (walk_.limit_declared || !index_object_at(source_, stop)) stop = walk_.limit;
        }
        while (stop - pos >= packet) {
            const int64_t zeros = hole_packets(pos, (stop - pos) / packet);
            walk_.packets_removed += zeros;
            pos += zeros * packet;
            if (stop - pos < packet) break;
            if (!grid_packet(pos)) return ASF_REPAIR_NO_MEMORY;
            pos += packet;
        }
        if (next == -2) {
            if (stop != walk_.limit) {
                walk_.junk_bytes += stop - pos;  // bytes in front of an index object
                pos = stop;
            }
            break;
        }
    }
    if (source_.failed() || source_.no_memory()) return failure();
    // The walk ends at an index object (where no size told the end), at the
    // end of the data, or in front of fewer bytes than a packet: the file
    // cut inside its last packet.
    if (walk_.packets_not_adopted > 0) {
        // data_end is set: packets behind the stated end were not taken.
    } else if (!walk_.limit_declared && index_object_at(source_, pos)) {
        walk_.data_end = pos;
    } else {
        if (pos < walk_.limit) {
            walk_.cut_packet = true;
            if (!keep_cut_packet(pos)) {
                if (source_.failed() || source_.no_memory() || no_memory_) return failure();
                ++walk_.packets_removed;
            }
        }
        walk_.data_end = walk_.limit;
    }
    for (int stream = 0; stream < 128; ++stream)
        if (objects_[stream].active && !unfinished(static_cast<uint8_t>(stream), objects_[stream]))
            return ASF_REPAIR_NO_MEMORY;
    if (!mend_sizes()) return ASF_REPAIR_NO_MEMORY;
    if (!stable_sort(walk_.fragment_payloads, [](const PayloadDrop &a, const PayloadDrop &b) {
            return a.packet != b.packet ? a.packet < b.packet : a.header < b.header;
        }))
        return ASF_REPAIR_NO_MEMORY;
    find_offsets();
    prove_offsets();
    return ASF_REPAIR_OK;
}

// Behind the Data Object's stated end, a packet whose objects run backwards
// (a packet of the data appended again) does not continue the data: the
// data ends in front of it. The packet slots from there up to an index
// object on the grid are junk (an index behind them must stay reachable);
// without one they are bytes behind the last object, kept as they are.
void Walker::end_behind_stated_end(int64_t pos) {
    const int64_t length = source_.length();
    int64_t end = pos;
    for (int64_t q = pos + walk_.packet_size; length - q >= kObjectHeaderSize; q += walk_.packet_size) {
        if (index_object_at(source_, q)) {
            end = q;
            break;
        }
    }
    walk_.packets_not_adopted = ((end > pos ? end : length) - pos + walk_.packet_size - 1) / walk_.packet_size;
    walk_.junk_bytes += end - pos;
    walk_.junk_behind = end - pos;
    walk_.data_end = end;
}

// A stream whose objects all lie far behind the others' (GStreamer stamps
// its video 1000 hours after the audio, send times included): its first
// object further behind the earliest stream's first than that stream's
// whole span and a minute (objects timed beyond their packet count: a muxer
// may stamp only the presentation times late). Such an offset is damage of
// its own, the stream's first object that far behind the earliest's; the
// durations are measured without the stream and the index with the offset
// taken off, so that it widens nothing and the index names the key objects.
void Walker::find_offsets() {
    int reference = -1;
    for (int s = 0; s < 128; ++s)
        if (first_any_[s] >= 0 && (reference < 0 || first_any_[s] < first_any_[reference])) reference = s;
    if (reference < 0) return;
    const int64_t span = end_pts_[reference] >= 0 ? end_pts_[reference] - first_any_[reference] : 0;
    int64_t offset[128] = {};
    bool any = false;
    for (int s = 0; s < 128; ++s) {
        if (first_any_[s] < 0 || s == reference) continue;
        const int64_t late = first_any_[s] - first_any_[reference];
        if (late <= span + kOffsetSlackMs) continue;
        offset[s] = late;
        walk_.stream_offset_ms[s] = late;
        any = true;
        ++walk_.offset_streams;
        if (late > walk_.offset_ms) walk_.offset_ms = late;
    }
    if (!any) return;
    walk_.latest_pts = -1;
    walk_.latest_end = -1;
    // The durations from the other streams: the offset stream's own times
    // are not trusted until a walk with them moved back proves them.
    for (int s = 0; s < 128; ++s) {
        if (first_pts_[s] < 0 || offset[s] > 0) continue;
        if (end_pts_[s] > walk_.latest_end) walk_.latest_end = end_pts_[s];
        if (last_pts_[s] > walk_.latest_pts) walk_.latest_pts = last_pts_[s];
    }
    for (size_t i = 0; i < walk_.keys.size(); ++i) walk_.keys[i].pts_ms -= offset[walk_.keys[i].stream];
}

// A walk that moved streams' times back proves the offsets when each such
// stream, so moved, is like the others: two objects at least, every one of
// them presented within the send slack of its packet's Send Time (on the
// moved time line where the send times carry the offset too, else as
// stored), none timed below the offset, and the whole stream within one of
// its objects of the time the other streams cover (or the duration the
// header states, where that leaves the offset out); and no stream is offset
// any more.
void Walker::prove_offsets() {
    if (mends_ == nullptr || !mends_->offsets) return;
    bool hold = walk_.offset_streams == 0 && walk_.preroll_ms >= 0;
    for (int s = 0; s < 128 && hold; ++s) {
        const int64_t offset = mends_->offset_ms[s];
        if (offset <= 0) continue;
        if (below_[s] || count_[s] < 2 || disagree_[s] > 0 || first_pts_[s] < 0) {
            hold = false;
            break;
        }
        int64_t first_other = -1, end_other = -1;
        for (int t = 0; t < 128; ++t) {
            if (t == s || first_pts_[t] < 0) continue;
            if (first_other < 0 || first_pts_[t] < first_other) first_other = first_pts_[t];
            if (end_pts_[t] > end_other) end_other = end_pts_[t];
        }
        if (walk_.stated_end_ms >= 0 && walk_.stated_end_ms < offset && walk_.stated_end_ms > end_other)
            end_other = walk_.stated_end_ms;
        hold = first_other >= 0 && first_pts_[s] >= first_other - longest_[s] && end_pts_[s] <= end_other + longest_[s];
    }
    walk_.offsets_hold = hold;
}

// An object whose Media Object Size is larger than the data of the repaired
// file (a damaged size field: its reader does not even allocate it), whose
// one payload lies at offset 0 and is followed by another object of its
// stream or by the end of the data, is that one payload: its size is set to
// the payload's length. A size the data could hold is never lowered: the
// object may have lost payloads. Decided on the repaired file's data, so
// that a second walk over it decides the same.
bool Walker::mend_sizes() {
    const int64_t data = walk_.kept * static_cast<int64_t>(walk_.packet_size);
    for (const SizeCandidate &c : candidates_) {
        Assembling a = c.object;
        if (media_object_size_plausible(a.size, data)) {
            // A fragment after all.
            if (!c.tracked || walk_.fragment_payloads.size() >= kMostDropped) walk_.fragments_untracked = true;
            if (!walk_.fragments_untracked && !walk_.fragment_payloads.push(c.where)) return false;
            continue;
        }
        --walk_.fragments;
        a.size = static_cast<uint32_t>(a.received);
        if (!note_mended_size(a) || !complete(c.stream, a, a.first_packet)) return false;
    }
    // Completed here, after the walk, such objects count out of order (the
    // step from a stream's previous object, the keys' order): the planner
    // walks the data again with these sizes set.
    return stable_sort(walk_.sizes, [](const BytePatch &x, const BytePatch &y) { return x.at < y.at; });
}

// A walk with mends sets an object's Media Object Size where the walk over
// the file as it is mended it.
bool Walker::mended_size(Assembling &a) const {
    if (mends_ == nullptr || mends_->sizes == nullptr || a.size_at < 0) return false;
    const PodVec<BytePatch> &sizes = *mends_->sizes;
    const BytePatch *at = std::lower_bound(sizes.begin(), sizes.end(), a.size_at,
                                           [](const BytePatch &p, int64_t pos) { return p.at < pos; });
    if (at == sizes.end() || at->at != a.size_at) return false;
    a.size = at->value;
    return true;
}

bool Walker::note_mended_size(const Assembling &a) {
    ++walk_.sizes_mended;
    const BytePatch patch{a.size_at, 4, static_cast<uint32_t>(a.received)};
    return walk_.patches.push(patch) && walk_.sizes.push(patch);
}

}  // namespace

// An index object's GUID, and whole objects from there to the end of the
// file (or to fewer bytes than an object header): a GUID alone may stand
// inside damaged data (the reader of a file that states its data's size
// reads on past it), a run of objects that ends at the end of the file is
// where the data ends. Checking the
// first few of the run keeps a file of such GUIDs linear.
bool index_object_at(SourceWindow &source, int64_t pos) {
    const uint8_t *p = source.at(pos, 16);
    if (p == nullptr) return false;
    asf_guid_t g;
    asf_guid_copy(p, g.bytes);
    bool index = false;
    for (int row = ASF_Simple_Index_Object; row <= ASF_Timecode_Index_Object && !index; ++row)
        index = guid_is(g, row);
    if (!index) return false;
    const int64_t length = source.length();
    for (int objects = 0; objects < 16 && pos < length; ++objects) {
        // Fewer bytes than an object header behind the objects: an end
        // chunk (ffmpeg's 12 bytes behind a live recording's index).
        if (objects > 0 && length - pos < 24) break;
        p = source.at(pos, 24);
        if (p == nullptr) return false;
        const uint64_t size = load_le(p + 16, 8);
        if (size < 24 || size > static_cast<uint64_t>(length - pos)) return false;
        pos += static_cast<int64_t>(size);
    }
    return true;
}

int walk_data(SourceWindow &source, const RepairStreams &streams, DataWalk &walk, const DataMends *mends) {
    Walker walker(source, streams, walk, mends);
    return walker.run();
}

}  // namespace asfkit
