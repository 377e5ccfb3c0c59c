// The packet grid walked from the first data packet: a packet the reader
// takes is kept; one it rejects is removed when a packet (or the end of the
// data) follows on the grid, since then the packet itself is damaged;
// otherwise bytes were inserted or lost in front of it, and the walk scans
// byte by byte for the next place where a packet starts that passes the
// strict check and is followed by another (or by the end), removing what it
// passed as junk. Every byte is looked at a bounded number of times, so the
// cost stays linear in the size of the data however it is damaged.
#include "asf/repair/data_walk.h"

#include <asfkit/asf_repair.h>

#include <cstring>

#include "asf/data/packet_layout.h"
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
    int64_t size_at = -1;  // file position of its Media Object Size field (a first payload at offset 0)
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
};

class Walker {
public:
    Walker(SourceWindow &source, const RepairStreams &streams, DataWalk &walk)
        : source_(source), streams_(streams), walk_(walk) {
        for (int64_t &p : first_pts_) p = -1;
        for (int64_t &p : end_pts_) p = -1;
        for (int64_t &p : last_pts_) p = -1;
    }

    int run();

private:
    PacketVerdict verdict(int64_t pos, bool strict) {
        const uint8_t *p = source_.at(pos, walk_.packet_size);
        if (p == nullptr) return PacketVerdict::kRejected;
        return check_packet(p, walk_.packet_size, streams_.declared, strict, &packet_, data_bytes());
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
        if (a.payloads != 1 || a.broken || a.size_at < 0) return true;
        return candidates_.push(SizeCandidate{stream, a});
    }
    bool runs_backwards(const CheckedPayload &pl) const;
    bool starts_behind(const CheckedPayload &pl) const;
    bool packet_runs_backwards() const {
        for (int i = 0; i < packet_.payloads; ++i)
            if (runs_backwards(packet_.payload[i])) return true;
        return false;
    }
    void note_order(const CheckedPayload &pl);
    void end_behind_stated_end(int64_t pos);
    bool mend_sizes();
    void find_offsets();
    bool complete(uint8_t stream, const Assembling &a, int64_t last_packet);
    int64_t resync(int64_t from);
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
bool Walker::payload(const CheckedPayload &pl, int64_t packet, int64_t packet_pos, bool last) {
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
        a.send = packet_.send_time;
        if (pl.key && pl.offset == 0 && streams_.video[pl.stream] &&
            !walk_.key_starts.push(KeyStart{pl.stream, packet}))
            return false;
    }
    ++a.payloads;
    a.received += pl.length;
    if (a.received > a.size) a.broken = true;
    if (a.received == a.size && !a.broken) {
        a.active = false;
        widest(a, packet_pos + (last ? walk_.packet_size : pl.end));
        return complete(pl.stream, a, packet);
    }
    return true;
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
    const int64_t number = walk_.kept++;
    KeptRun *last = walk_.runs.empty() ? nullptr : &walk_.runs.back();
    if (last != nullptr && last->from + last->packets * walk_.packet_size == pos)
        ++last->packets;
    else if (!walk_.runs.push(KeptRun{pos, 1}))
        return false;
    const int64_t send_end = static_cast<int64_t>(packet_.send_time) + packet_.duration;
    if (send_end > walk_.latest_send_end) walk_.latest_send_end = send_end;
    packet_backward_ = false;
    const int final_payload = packet_.payloads - 1;
    for (int i = 0; i <= final_payload; ++i)
        if (!payload(packet_.payload[i], number, pos, i == final_payload)) return false;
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
    walk_.tail_fill = static_cast<int64_t>(walk_.packet_size - present);
    if (keep_packet(pos)) return true;
    no_memory_ = true;
    return false;
}

// The first place after from where a packet passes the strict check and a
// packet or the end follows it; the end of the data when there is none.
int64_t Walker::resync(int64_t from) {
    for (int64_t q = from + 1; !at_end(q); ++q) {
        const uint8_t *p = source_.at(q, 1);
        if (p == nullptr) return -1;
        // The first bytes the muxers write: 0x82, or Length Type Flags
        // (bit 7 clear) where no error correction part is written.
        if (*p != 0x82 && (*p & 0x80) != 0) continue;
        if (taken(q, true) && packet_or_end(q + walk_.packet_size)) return q;
    }
    return -2;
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
    if (packet_.padding_beyond && !clamp_padding(pos)) return false;
    if (!packet_.stopped) return keep_packet(pos);
    ++walk_.trimmed_packets;
    const uint8_t *p = source_.at(pos, walk_.packet_size);
    const uint8_t flags = p[packet_.payload_flags_at];
    if (!walk_.patches.push(BytePatch{pos + static_cast<int64_t>(packet_.payload_flags_at), 1,
                                      static_cast<uint32_t>((flags & 0xC0) | packet_.headers_read)}))
        return false;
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
            stop = pos;
            while (!at_end(stop)) ++stop;
            if (walk_.limit_declared || !index_object_at(source_, stop)) stop = walk_.limit;
        }
        for (; stop - pos >= packet; pos += packet)
            if (!grid_packet(pos)) return ASF_REPAIR_NO_MEMORY;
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
    find_offsets();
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
// its video 1000 hours after the audio, send times included): further than
// the earliest stream's whole span and a minute. Such an offset is damage
// of its own; the durations and the index are measured with it taken off,
// so that it widens nothing and the index names the key objects.
void Walker::find_offsets() {
    int reference = -1;
    for (int s = 0; s < 128; ++s)
        if (first_pts_[s] >= 0 && (reference < 0 || first_pts_[s] < first_pts_[reference])) reference = s;
    if (reference < 0) return;
    const int64_t span = end_pts_[reference] - first_pts_[reference];
    int64_t offset[128] = {};
    bool any = false;
    for (int s = 0; s < 128; ++s) {
        if (first_pts_[s] < 0 || s == reference) continue;
        const int64_t late = first_pts_[s] - first_pts_[reference];
        if (late <= span + kOffsetSlackMs) continue;
        offset[s] = late;
        any = true;
        ++walk_.offset_streams;
        if (late > walk_.offset_ms) walk_.offset_ms = late;
    }
    if (!any) return;
    walk_.latest_pts = -1;
    walk_.latest_end = -1;
    for (int s = 0; s < 128; ++s) {
        if (first_pts_[s] < 0) continue;
        if (end_pts_[s] - offset[s] > walk_.latest_end) walk_.latest_end = end_pts_[s] - offset[s];
        if (last_pts_[s] - offset[s] > walk_.latest_pts) walk_.latest_pts = last_pts_[s] - offset[s];
    }
    for (size_t i = 0; i < walk_.keys.size(); ++i) walk_.keys[i].pts_ms -= offset[walk_.keys[i].stream];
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
        if (media_object_size_plausible(a.size, data)) continue;
        if (!walk_.patches.push(BytePatch{a.size_at, 4, static_cast<uint32_t>(a.received)})) return false;
        ++walk_.sizes_mended;
        --walk_.fragments;
        a.size = static_cast<uint32_t>(a.received);
        if (!complete(c.stream, a, a.first_packet)) return false;
    }
    return true;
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

int walk_data(SourceWindow &source, const RepairStreams &streams, DataWalk &walk) {
    Walker walker(source, streams, walk);
    return walker.run();
}

}  // namespace asfkit
