// What is wrong with a file and what its repaired version holds. The header
// is read twice: by a context (streams, packet size, times, through the
// library's own header parse) and as a layout of objects with their
// positions (asf/tags/tag_decoder.h), since everything but the counts is
// kept byte for byte. Then the data packets are walked (data_walk.cpp), the
// objects behind the data listed, and each finding decided.
#include "asf/repair/repair_plan.h"

#include <asfkit/asf.h>
#include <asfkit/asf_facts.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "asf/guids.h"
#include "asf/header/header_layout.h"
#include "asf/header/header_walk.h"
#include "asf/index/index_bounds.h"
#include "asf/repair/data_walk.h"
#include "asf/repair/index_object_builder.h"
#include "asf/repair/simple_index_builder.h"
#include "asf/repair/source_window.h"
#include "xmedia/byte_order.h"

namespace asfkit {

namespace {

// Packets beyond this size are taken for a damaged File Properties Object:
// the walk holds one packet in memory.
constexpr uint32_t kMaxPacketSize = 16u << 20;

// File Properties and Data Object fields, as the header layout names them.
constexpr size_t kFileIdAt = file_props::kFileIdAt;
constexpr size_t kFileSizeAt = file_props::kFileSizeAt;
constexpr size_t kPacketCountAt = file_props::kPacketCountAt;
constexpr size_t kPlayDurationAt = file_props::kPlayDurationAt;
constexpr size_t kSendDurationAt = file_props::kSendDurationAt;
constexpr size_t kPrerollAt = file_props::kPrerollAt;
constexpr size_t kFlagsAt = file_props::kFlagsAt;
constexpr int64_t kFilePropertiesSize = file_props::kSize;
constexpr size_t kDataSizeAt = data_obj::kSizeAt;
constexpr size_t kTotalPacketsAt = data_obj::kTotalPacketsAt;
constexpr size_t kChildCountAt = kHeaderChildCountAt;

constexpr uint32_t kBroadcast = 0x1;
constexpr uint32_t kSeekable = 0x2;

struct ContextOwner {
    asf_context_t *ctx = nullptr;
    ~ContextOwner() { asf_destroy(ctx); }
};

struct MemoryIoOwner {
    xmedia_io_t *io = nullptr;
    ~MemoryIoOwner() { asf_memory_io_close(io); }
};

// An object behind the data, kept unless a new Simple Index replaces it.
struct Behind {
    int64_t from;
    int64_t size;
    int row;
    int64_t fresh_from;  // its replacement in the fresh bytes, -1 none
    int64_t fresh_size;
};

bool object_header_at(SourceWindow &source, int64_t pos) {
    const uint8_t *p = source.at(pos, 24);
    if (p == nullptr) return false;
    asf_guid_t g;
    asf_guid_copy(p, g.bytes);
    bool known = false;
    for (int row = 1; row < kGuidRows && !known; ++row) known = guid_is(g, row);
    return known && static_cast<int64_t>(load_le(p + 16, 8)) >= kObjectHeaderSize;
}

class Planner {
public:
    Planner(xmedia_io_t *io, RepairPlan &plan, bool complete, bool scan_every_byte)
        : io_(io), plan_(plan), source_(io, 0), complete_(complete) {
        walk_.scan_every_byte = scan_every_byte;
    }
    int run();

private:
    int read_header();
    int stream_facts();
    void choose_data_end();
    int mend_data();
    void adopt(DataWalk &second, const DataMends &mends);
    bool packets_follow(int64_t pos);
    void classify();
    int list_objects_behind();
    int plan_indexes();
    int plan_index_objects(bool renumbered);
    int rebuild_index_object(Behind &b, const uint8_t *obj);
    void mend_counts();
    int lay_out();
    uint64_t fp(size_t at, int width) const { return load_le(head() + fp_at_ + at, width); }
    uint64_t data_object(size_t at, int width) const { return load_le(head() + layout_.header_size + at, width); }
    const uint8_t *head() const { return plan_.original_head.data(); }
    void found(uint32_t bit) { plan_.report.found |= bit; }

    xmedia_io_t *io_;
    RepairPlan &plan_;
    MemoryIoOwner head_owner_;
    xmedia_io_t *&head_io_ = head_owner_.io;
    int64_t length_ = 0;
    SourceWindow source_;
    bool complete_;  // a whole but incomplete file's header is completed
    HeaderLayout layout_;
    ContextOwner ctx_;
    size_t fp_at_ = 0;
    RepairStreams streams_;
    uint8_t video_ids_[128] = {};
    int video_count_ = 0;
    DataWalk walk_;
    int64_t declared_end_ = -1;  // the Data Object's end as stated, -1 unknown
    PodVec<Behind> behind_;
    int64_t behind_dropped_ = 0;
    ByteBuf header_;  // the mended header and Data Object header
    bool every_video_indexed_ = true;
    bool live_ = false;          // the broadcast flag: counts and durations are placeholders
    bool late_objects_ = false;  // objects presented beyond the stated duration, preroll and slack
    bool end_chunk_ = false;     // the file ends in a streaming end chunk ('$E', 12 bytes)
    bool offsets_mended_ = false;   // the offset streams' times are moved back
    DataMends applied_;             // what the walk of the repaired data applies (none: nothing)
    PodVec<PayloadDrop> applied_drops_;
    int64_t fragments_removed_ = 0; // objects that lost payloads, what remained of them removed
};

// How far an object may lie past the stated duration and preroll before
// its time is damage rather than the last frame's length or a muxer's
// rounding (the reader's rule in the tool's listings).
constexpr int64_t kTimeSlackMs = 5000;

// The header and the Data Object's fixed header are read once, through the
// window (which tells a failed read), and walked from that copy: a read
// that failed inside a walk over the file could pass for a short object.
int Planner::read_header() {
    length_ = xmedia_io_seek(io_, 0, SEEK_END);
    if (length_ < 0) return ASF_REPAIR_IO_FAILED;
    source_.set_length(length_);
    const uint8_t *p = source_.at(0, 30);
    asf_guid_t g{};
    if (p != nullptr) asf_guid_copy(p, g.bytes);
    if (source_.no_memory()) return ASF_REPAIR_NO_MEMORY;
    if (source_.failed()) return ASF_REPAIR_IO_FAILED;
    if (p == nullptr || !guid_is(g, ASF_Header_Object)) return ASF_REPAIR_NOT_ASF;
    const int64_t header_size = static_cast<int64_t>(load_le(p + 16, 8));
    if (header_size < 30 || header_size > length_ - kDataObjectHeaderSize) return ASF_REPAIR_MALFORMED;
    const int64_t head_size = header_size + kDataObjectHeaderSize;
    const uint8_t *bytes = source_.at(0, static_cast<size_t>(head_size));
    if (bytes == nullptr) return source_.no_memory() ? ASF_REPAIR_NO_MEMORY : ASF_REPAIR_IO_FAILED;
    plan_.original_head.append(bytes, static_cast<size_t>(head_size));
    header_.append(bytes, static_cast<size_t>(head_size));
    if (!plan_.original_head.ok() || !header_.ok()) return ASF_REPAIR_NO_MEMORY;
    head_io_ = asf_memory_io_open(plan_.original_head.data(), head_size);
    if (head_io_ == nullptr) return ASF_REPAIR_NO_MEMORY;
    // One walk gives the stream facts (the reader's parse) and the layout.
    ctx_.ctx = asf_create(head_io_, nullptr);
    if (ctx_.ctx == nullptr) return ASF_REPAIR_NO_MEMORY;
    asf_set_diagnostics(ctx_.ctx, nullptr, nullptr);
    int64_t data_size = 0;
    const int parsed = parse_header(ctx_.ctx, &data_size, &layout_);
    if (layout_.out_of_memory) return ASF_REPAIR_NO_MEMORY;
    if (parsed != 0 || !layout_.complete || !layout_.data_object_follows || layout_.header_size != header_size)
        return ASF_REPAIR_MALFORMED;
    // The File Properties the reader goes by: each one it meets replaces
    // what the one before said, so the last.
    bool have_fp = false;
    for (const ObjectSpan &o : layout_.objects) {
        if (o.row == ASF_File_Properties_Object && !o.in_extension && o.size >= kFilePropertiesSize) {
            fp_at_ = static_cast<size_t>(o.start);
            have_fp = true;
        }
    }
    if (!have_fp) return ASF_REPAIR_MALFORMED;
    return ASF_REPAIR_OK;
}

int Planner::stream_facts() {
    asf_context_t *ctx = ctx_.ctx;
    if (ctx->max_packet_size == 0 || ctx->max_packet_size > kMaxPacketSize) return ASF_REPAIR_MALFORMED;
    // The list's head is the stream declared last, and the library gives
    // the Simple Index Objects to the video streams in list order.
    for (asf_stream_t *st = ctx->streams; st != nullptr; st = st->next) {
        const int id = asf_stream_id(st) & 0x7F;
        streams_.declared.known[id] = true;
        const int type = asf_stream_type(st);
        streams_.video[id] = type == 2;
        streams_.pace[id] = stream_pace(ctx, id);
        if (type == 2 && video_count_ < 128) video_ids_[video_count_++] = static_cast<uint8_t>(id);
    }
    plan_.report.video_streams = video_count_;
    plan_.report.packet_size = ctx->max_packet_size;
    return ASF_REPAIR_OK;
}

// The Data Object's own end is taken where it lies on the packet grid, inside
// the file, with the file's end or an object behind it; otherwise (a live
// recording's placeholder, counts set to nothing, bytes inserted or lost)
// the packets are walked to the first index object or the end of the file.
void Planner::choose_data_end() {
    const int64_t data_start = layout_.header_size + kDataObjectHeaderSize;
    const int64_t size = static_cast<int64_t>(data_object(kDataSizeAt, 8));
    const uint32_t packet = plan_.report.packet_size > 0 ? static_cast<uint32_t>(plan_.report.packet_size) : 1;
    walk_.data_start = data_start;
    walk_.packet_size = packet;
    const int64_t preroll = static_cast<int64_t>(fp(kPrerollAt, 8));
    walk_.preroll_ms = preroll >= 0 && preroll < INT32_MAX ? preroll : -1;
    walk_.limit = length_;
    walk_.limit_declared = false;
    const uint64_t play = fp(kPlayDurationAt, 8);
    walk_.stated_end_ms = play / 10000 < static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(play / 10000) : -1;
    if (size < kDataObjectHeaderSize || size > INT64_MAX - layout_.header_size) return;
    const int64_t end = layout_.header_size + size;
    const bool placeholder = size == kDataObjectHeaderSize && (fp(kFlagsAt, 4) & kBroadcast) != 0;
    if (!placeholder) declared_end_ = end;
    if (placeholder || end > length_ || (end - data_start) % packet != 0) return;
    if (end == length_ || object_header_at(source_, end) || !packets_follow(end)) {
        walk_.limit = end;
        walk_.limit_declared = true;
    } else {
        walk_.stated_end = end;
    }
}

// Whether the data goes on behind pos, where the Data Object says it ends: a
// packet the reader takes there or in the next few packet slots, and no whole
// top-level object (of any GUID: XMP and other tools' objects are kept) at
// pos itself. Trailing bytes that are neither end the data as declared.
bool Planner::packets_follow(int64_t pos) {
    const uint8_t *p = source_.at(pos, 24);
    if (p != nullptr) {
        const uint64_t size = load_le(p + 16, 8);
        if (size >= static_cast<uint64_t>(kObjectHeaderSize) && size <= static_cast<uint64_t>(length_ - pos))
            return false;
    }
    const uint32_t packet = static_cast<uint32_t>(plan_.report.packet_size);
    CheckedPacket checked;
    for (int k = 0; k < 4; ++k) {
        const int64_t at = pos + static_cast<int64_t>(k) * packet;
        if (length_ - at < static_cast<int64_t>(packet)) break;
        const uint8_t *q = source_.at(at, packet);
        if (q != nullptr && check_packet(q, packet, streams_.declared, false, &checked, length_ - walk_.data_start) ==
                                PacketVerdict::kTaken)
            return true;
    }
    return false;
}

int Planner::list_objects_behind() {
    int64_t pos = walk_.data_end;
    while (pos < length_) {
        const uint8_t *p = length_ - pos >= kObjectHeaderSize ? source_.at(pos, 24) : nullptr;
        if (p == nullptr && source_.failed()) return ASF_REPAIR_IO_FAILED;
        asf_guid_t g{};
        int64_t size = 0;
        if (p != nullptr) {
            asf_guid_copy(p, g.bytes);
            size = static_cast<int64_t>(load_le(p + 16, 8));
        }
        int row = -1;
        for (int r = 1; r < kGuidRows && p != nullptr && row < 0; ++r)
            if (guid_is(g, r)) row = r;
        if (p == nullptr || size < kObjectHeaderSize || size > length_ - pos) {
            if (row >= ASF_Simple_Index_Object && row <= ASF_Timecode_Index_Object) {
                // An index cut short cannot be kept as what it was.
                found(ASF_REPAIR_CUT_OBJECT);
                behind_dropped_ = length_ - pos;
                plan_.report.objects_behind_removed += 1;
                break;
            }
            // Bytes that are no whole object: kept as they are, a note.
            found(ASF_REPAIR_TRAILING_BYTES);
            plan_.report.trailing_bytes = length_ - pos;
            const uint8_t *tail = length_ - pos == 12 ? source_.at(pos, 12) : nullptr;
            end_chunk_ = tail != nullptr && tail[0] == 0x24 && tail[1] == 0x45;
            if (!behind_.push(Behind{pos, length_ - pos, -1, -1, 0})) return ASF_REPAIR_NO_MEMORY;
            break;
        }
        if (!behind_.push(Behind{pos, size, row, -1, 0})) return ASF_REPAIR_NO_MEMORY;
        plan_.report.objects_behind_kept += 1;
        pos += size;
    }
    return ASF_REPAIR_OK;
}

// The data mended where the walk can prove it, walked again as the repaired
// file holds it: an offset stream's times moved back by its offset, the
// payloads of objects that lost others removed, Media Object Sizes set to
// their payload's length (so that those objects complete in their place,
// not after the walk, and the times measured are the repaired file's). The second walk is the
// repaired file's (its packets, objects, keys and times); the findings of
// the first stay. A mend the second walk does not prove is left out (the
// finding is then a loss), and the data walked once more without it.
int Planner::mend_data() {
    DataMends mends;
    for (int s = 0; s < 128; ++s) {
        mends.offset_ms[s] = walk_.stream_offset_ms[s];
        if (mends.offset_ms[s] > 0) mends.offsets = true;
    }
    if (walk_.fragments > 0 && !walk_.fragments_untracked) mends.drops = &walk_.fragment_payloads;
    if (walk_.sizes_mended > 0) mends.sizes = &walk_.sizes;
    while (mends.any()) {
        DataWalk second;
        second.data_start = walk_.data_start;
        second.limit = walk_.limit;
        second.limit_declared = walk_.limit_declared;
        second.packet_size = walk_.packet_size;
        second.preroll_ms = walk_.preroll_ms;
        second.stated_end_ms = walk_.stated_end_ms;
        second.stated_end = walk_.stated_end;
        second.scan_every_byte = walk_.scan_every_byte;
        const int r = walk_data(source_, streams_, second, &mends);
        if (r != ASF_REPAIR_OK) return r;
        const bool offsets = !mends.offsets || second.offsets_hold;
        const bool drops = mends.drops == nullptr || second.fragments == 0;
        if (offsets && drops) {
            adopt(second, mends);
            break;
        }
        if (!offsets) {
            mends.offsets = false;
            for (int64_t &o : mends.offset_ms) o = 0;
        }
        if (!drops) mends.drops = nullptr;
    }
    return ASF_REPAIR_OK;
}

// The second walk becomes the walk, with the first one's findings; the plan
// keeps what the writer rewrites in the packets.
void Planner::adopt(DataWalk &second, const DataMends &mends) {
    const int64_t fragments = walk_.fragments;
    const int64_t offset_streams = walk_.offset_streams;
    const int64_t offset_ms = walk_.offset_ms;
    const bool dropped = mends.drops != nullptr;
    // Kept for a later walk of the repaired data (an Index Object's).
    applied_ = mends;
    if (dropped) {
        applied_drops_ = static_cast<PodVec<PayloadDrop> &&>(walk_.fragment_payloads);
        applied_.drops = &applied_drops_;
    }
    walk_ = static_cast<DataWalk &&>(second);
    // The sizes the adopted walk set, as it met them.
    if (mends.sizes != nullptr) applied_.sizes = &walk_.sizes;
    PacketMends &out = plan_.mends;
    out.declared = streams_.declared;
    out.data_bytes = walk_.limit - walk_.data_start;
    if (mends.offsets) {
        offsets_mended_ = true;
        out.offsets = true;
        walk_.offset_streams = offset_streams;
        walk_.offset_ms = offset_ms;
        for (int s = 0; s < 128; ++s) {
            out.offset_ms[s] = mends.offset_ms[s];
            walk_.stream_offset_ms[s] = mends.offset_ms[s];
        }
    }
    if (dropped) {
        fragments_removed_ = fragments;
        out.drops = static_cast<PodVec<PayloadDrop> &&>(walk_.drops);
    }
}

bool has_keys(const DataWalk &walk, uint8_t stream) {
    for (const KeyObject &k : walk.keys)
        if (k.stream == stream) return true;
    return false;
}

// Simple Index Objects go to the video streams in list order, as the
// library reads them: the k-th one of the file to the k-th video stream.
int Planner::plan_indexes() {
    // Junk behind the data (packets not adopted) moves no packet.
    const bool renumbered = walk_.packets_removed - (walk_.cut_packet && walk_.tail_fill == 0 ? 1 : 0) > 0 ||
                            walk_.packets_emptied > 0 ||
                            walk_.junk_bytes > walk_.junk_behind;
    const uint8_t *file_id = head() + fp_at_ + kFileIdAt;
    int k = 0;
    int indexed = 0;
    size_t insert_after = SIZE_MAX;  // the last Simple Index Object behind the data
    for (size_t i = 0; i < behind_.size(); ++i) {
        if (behind_[i].row != ASF_Simple_Index_Object) continue;
        insert_after = i;
        if (k >= video_count_) continue;
        const uint8_t stream = video_ids_[k++];
        ++indexed;
        const uint8_t *obj = source_.at(behind_[i].from, static_cast<size_t>(behind_[i].size));
        if (obj == nullptr) return source_.no_memory() ? ASF_REPAIR_NO_MEMORY : ASF_REPAIR_IO_FAILED;
        if (!has_keys(walk_, stream)) {
            // Nothing to index: an index naming packets the data does not
            // hold is dropped, an empty or fitting one kept.
            if (simple_index_names_kept_packets(obj, behind_[i].size, walk_) && !renumbered) continue;
            found(ASF_REPAIR_INDEX_WRONG);
            behind_[i].fresh_from = static_cast<int64_t>(plan_.fresh.size());
            behind_[i].fresh_size = 0;
            --indexed;
            continue;
        }
        // An index of a stream whose times were moved back is of the old time line.
        const bool moved = offsets_mended_ && walk_.stream_offset_ms[stream] > 0;
        if (!renumbered && !moved && simple_index_fits(obj, behind_[i].size, stream, walk_)) continue;
        found(ASF_REPAIR_INDEX_WRONG);
        const int64_t at = static_cast<int64_t>(plan_.fresh.size());
        const int64_t entries = build_simple_index(stream, walk_, file_id, plan_.fresh);
        if (entries < 0) return ASF_REPAIR_NO_MEMORY;
        behind_[i].fresh_from = at;
        behind_[i].fresh_size = static_cast<int64_t>(plan_.fresh.size()) - at;
        plan_.report.indexes_written += 1;
        plan_.report.index_entries_written += entries;
    }
    // Video streams the file's Simple Index Objects did not reach.
    for (; k < video_count_; ++k) {
        const uint8_t stream = video_ids_[k];
        if (!has_keys(walk_, stream)) continue;
        found(ASF_REPAIR_INDEX_MISSING);
        const int64_t at = static_cast<int64_t>(plan_.fresh.size());
        const int64_t entries = build_simple_index(stream, walk_, file_id, plan_.fresh);
        if (entries < 0) return ASF_REPAIR_NO_MEMORY;
        const size_t place = insert_after == SIZE_MAX ? 0 : insert_after + 1;
        if (!behind_.push(Behind{})) return ASF_REPAIR_NO_MEMORY;
        for (size_t j = behind_.size() - 1; j > place; --j) behind_[j] = behind_[j - 1];
        behind_[place] = Behind{-1, 0, ASF_Simple_Index_Object, at, static_cast<int64_t>(plan_.fresh.size()) - at};
        insert_after = place;
        ++indexed;
        plan_.report.indexes_written += 1;
        plan_.report.index_entries_written += entries;
    }
    every_video_indexed_ = indexed == video_count_;
    return plan_index_objects(renumbered);
}

// The Index Object the reader takes (the first that holds an entry) is
// kept where every entry names a packet of the repaired data, as numbered
// before the repair; otherwise it is rewritten with its interval and
// streams, the entries taken from a walk of the data. One behind it that
// does not fit is dropped: no reader takes it, and its entries would
// mislead one that did.
int Planner::plan_index_objects(bool renumbered) {
    bool taken = false;
    for (size_t i = 0; i < behind_.size(); ++i) {
        Behind &b = behind_[i];
        if (b.row != ASF_Index_Object) continue;
        const uint8_t *obj = source_.at(b.from, static_cast<size_t>(b.size));
        if (obj == nullptr) return source_.no_memory() ? ASF_REPAIR_NO_MEMORY : ASF_REPAIR_IO_FAILED;
        const bool takes = index_object_taken(obj, b.size);
        if (!renumbered && index_object_fits(obj, b.size, walk_.packet_size, walk_.kept)) {
            taken = taken || takes;
            continue;
        }
        found(ASF_REPAIR_INDEX_OBJECT);
        b.fresh_from = static_cast<int64_t>(plan_.fresh.size());
        b.fresh_size = 0;
        if (taken) continue;
        const int r = rebuild_index_object(b, obj);
        if (r != ASF_REPAIR_OK) return r;
        taken = b.fresh_size > 0;
    }
    return ASF_REPAIR_OK;
}

// The data walked again, the object starts of the indexed streams gathered
// (the first walk cannot know them: the Index Object lies behind the data
// it finds). Only a file whose Index Object must be rewritten pays it.
int Planner::rebuild_index_object(Behind &b, const uint8_t *obj) {
    IndexObjectEntries e;
    const uint32_t columns = static_cast<uint32_t>(load_le(obj + kObjectHeaderSize + 4, 2));
    const int64_t most = columns > 0 ? kMaxIndexEntries / columns : 1;
    const int64_t by_data = 64 * walk_.kept + 64;
    const bool started = e.start(obj, b.size, streams_, most < by_data ? most : by_data);
    int r = ASF_REPAIR_OK;
    if (started) {
        DataWalk again;
        again.data_start = walk_.data_start;
        again.limit = walk_.limit;
        again.limit_declared = walk_.limit_declared;
        again.packet_size = walk_.packet_size;
        again.preroll_ms = walk_.preroll_ms;
        again.stated_end = walk_.stated_end;
        again.stated_end_ms = walk_.stated_end_ms;
        again.scan_every_byte = walk_.scan_every_byte;
        again.objects_to = &e;
        r = walk_data(source_, streams_, again, applied_.any() ? &applied_ : nullptr);
        if (r == ASF_REPAIR_OK) {
            const int64_t at = static_cast<int64_t>(plan_.fresh.size());
            const int64_t n = e.write(walk_.packet_size, walk_.latest_pts, plan_.fresh);
            if (n < 0) {
                r = ASF_REPAIR_NO_MEMORY;
            } else {
                b.fresh_from = at;
                b.fresh_size = static_cast<int64_t>(plan_.fresh.size()) - at;
                plan_.report.index_objects_written += 1;
                plan_.report.index_object_entries_written += n;
            }
        }
    }
    return r;
}

void Planner::mend_counts() {
    const int64_t kept = walk_.kept;
    const int64_t packet = plan_.report.packet_size;
    const size_t data_at = static_cast<size_t>(layout_.header_size);
    if (static_cast<int64_t>(fp(kPacketCountAt, 8)) != kept ||
        static_cast<int64_t>(data_object(kTotalPacketsAt, 8)) != kept) {
        found(ASF_REPAIR_PACKET_COUNT);
        header_.patch_le(fp_at_ + kPacketCountAt, static_cast<uint64_t>(kept), 8);
        header_.patch_le(data_at + kTotalPacketsAt, static_cast<uint64_t>(kept), 8);
    }
    const int64_t data_size = kDataObjectHeaderSize + kept * packet;
    if (static_cast<int64_t>(data_object(kDataSizeAt, 8)) != data_size) {
        found(ASF_REPAIR_DATA_SIZE);
        header_.patch_le(data_at + kDataSizeAt, static_cast<uint64_t>(data_size), 8);
    }
    // Durations: mended when the header gives none (not above the
    // preroll), when the data lost packets or its end, or when objects are
    // presented after it.
    const int64_t preroll = static_cast<int64_t>(fp(kPrerollAt, 8));
    const int64_t play = static_cast<int64_t>(fp(kPlayDurationAt, 8));
    const int64_t send = static_cast<int64_t>(fp(kSendDurationAt, 8));
    const bool data_lost = walk_.packets_removed > 0 || walk_.junk_bytes > walk_.junk_behind || walk_.cut_packet ||
                           (declared_end_ >= 0 && declared_end_ > walk_.data_end);
    const bool unknown = play / 10000 <= preroll;
    const bool beyond = walk_.latest_pts >= 0 && walk_.latest_pts > play / 10000;
    live_ = (fp(kFlagsAt, 4) & kBroadcast) != 0;
    // The reader's rule: a time (the preroll excluded) past the duration
    // (the preroll excluded), the preroll and the slack.
    late_objects_ = !unknown && !live_ && preroll >= 0 && walk_.latest_pts > play / 10000 + preroll + kTimeSlackMs;
    int64_t new_play = play, new_send = send;
    if (unknown || data_lost || beyond) {
        int64_t end = walk_.latest_end >= 0 ? walk_.latest_end : preroll;
        // Never past what the packets' send times allow (with the preroll
        // and the longest object), never below the preroll.
        if (walk_.latest_send_end >= 0 && preroll >= 0 && preroll < INT32_MAX) {
            const int64_t most = walk_.latest_send_end + preroll + walk_.longest_object;
            if (end > most) end = most;
            if (end < preroll) end = preroll;
        }
        if (end >= 0 && end < INT64_MAX / 10000) {
            new_play = end * 10000;
            // A preroll read as negative is damage: the send duration is then the play duration.
            new_send = preroll < 0 ? new_play : end > preroll ? (end - preroll) * 10000 : 0;
        }
    }
    if (new_play != play || new_send != send) {
        found(ASF_REPAIR_DURATION);
        header_.patch_le(fp_at_ + kPlayDurationAt, static_cast<uint64_t>(new_play), 8);
        header_.patch_le(fp_at_ + kSendDurationAt, static_cast<uint64_t>(new_send), 8);
    }
    plan_.report.play_duration = new_play;
    plan_.report.send_duration = new_send;
    uint32_t flags = static_cast<uint32_t>(fp(kFlagsAt, 4));
    if ((flags & kBroadcast) != 0) {
        found(ASF_REPAIR_BROADCAST);
        flags &= ~kBroadcast;
    }
    if ((flags & kSeekable) == 0 && every_video_indexed_) {
        found(ASF_REPAIR_SEEKABLE);
        flags |= kSeekable;
    }
    header_.patch_le(fp_at_ + kFlagsAt, flags, 4);
    uint32_t children = 0;
    for (const ObjectSpan &o : layout_.objects)
        if (!o.in_extension) ++children;
    if (static_cast<uint32_t>(load_le(head() + kChildCountAt, 4)) < children) {
        found(ASF_REPAIR_HEADER_COUNT);
        header_.patch_le(kChildCountAt, children, 4);
    }
}

// The pieces in file order; File Size last, once the length is known.
int Planner::lay_out() {
    PodVec<RepairPiece> &pieces = plan_.pieces;
    const int64_t header_at = static_cast<int64_t>(plan_.fresh.size());
    plan_.fresh.append(header_.data(), header_.size());
    if (!plan_.fresh.ok() || !header_.ok()) return ASF_REPAIR_NO_MEMORY;
    bool ok = pieces.push(RepairPiece{true, header_at, static_cast<int64_t>(header_.size())});
    // The kept packets as ranges of the original, split where a patch
    // changes a few of their bytes: the plan's size does not grow with
    // the file's length, however many packets are patched.
    std::sort(walk_.patches.begin(), walk_.patches.end(),
              [](const BytePatch &a, const BytePatch &b) { return a.at < b.at; });
    size_t next_patch = 0;
    for (const KeptRun &r : walk_.runs) {
        if (!ok) break;
        int64_t at = r.from;
        const int64_t end = r.from + r.packets * plan_.report.packet_size;
        while (ok && next_patch < walk_.patches.size() && walk_.patches[next_patch].at < end) {
            const BytePatch &bp = walk_.patches[next_patch++];
            if (bp.at < at) continue;  // inside a patch already laid out
            if (bp.at > at) ok = pieces.push(RepairPiece{false, at, bp.at - at});
            const int64_t fresh_at = static_cast<int64_t>(plan_.fresh.size());
            uint8_t bytes[4];
            for (uint32_t i = 0; i < bp.size; ++i) bytes[i] = static_cast<uint8_t>(bp.value >> (8 * i));
            plan_.fresh.append(bytes, bp.size);
            ok = ok && plan_.fresh.ok() && pieces.push(RepairPiece{true, fresh_at, bp.size});
            at = bp.at + bp.size;
        }
        if (ok && end > at) ok = pieces.push(RepairPiece{false, at, end - at});
    }
    if (walk_.tail_fill > 0 && ok) {
        // The cut last packet: its bytes, then the padding it lost.
        pieces.back().length -= walk_.tail_fill;
        const int64_t zeros_at = static_cast<int64_t>(plan_.fresh.size());
        plan_.fresh.zeros(static_cast<size_t>(walk_.tail_fill));
        ok = plan_.fresh.ok() && pieces.push(RepairPiece{true, zeros_at, walk_.tail_fill});
    }
    for (const Behind &b : behind_) {
        if (b.fresh_from >= 0 && b.fresh_size == 0) continue;  // dropped
        if (b.fresh_from >= 0)
            ok = ok && pieces.push(RepairPiece{true, b.fresh_from, b.fresh_size});
        else
            ok = ok && pieces.push(RepairPiece{false, b.from, b.size});
    }
    if (!ok) return ASF_REPAIR_NO_MEMORY;
    int64_t total = 0;
    for (const RepairPiece &p : pieces) total += p.length;
    if (static_cast<int64_t>(fp(kFileSizeAt, 8)) != total) {
        found(ASF_REPAIR_FILE_SIZE);
        plan_.fresh.patch_le(static_cast<size_t>(header_at) + fp_at_ + kFileSizeAt, static_cast<uint64_t>(total), 8);
    }
    asf_repair_report_t &r = plan_.report;
    r.file_size = length_;
    r.repaired_size = total;
    r.stated_file_size = static_cast<int64_t>(fp(kFileSizeAt, 8));
    classify();
    PacketMends &mends = plan_.mends;
    mends.data_at = static_cast<int64_t>(header_.size());
    mends.packets = walk_.kept;
    mends.packet_size = walk_.packet_size;
    mends.declared = streams_.declared;
    mends.data_bytes = walk_.limit - walk_.data_start;
    mends.recheck = walk_.recheck_packets;
    if (r.mended == 0) {
        // Nothing to write for: the repaired file is the original.
        mends.recheck = false;
        mends.offsets = false;
        mends.drops.truncate(0);
        pieces.truncate(0);
        if (!pieces.push(RepairPiece{false, 0, length_})) return ASF_REPAIR_NO_MEMORY;
        r.repaired_size = length_;
    }
    return ASF_REPAIR_OK;
}

// Each finding damage, incomplete or a note (asf_repair.h), and what the
// repaired file mends: nothing unless there is damage to mend or (when asked
// to complete) a header to complete; then every finding but the losses and
// the trailing bytes. A stale File Size and trailing bytes alone are no
// reason to write a file.
void Planner::classify() {
    asf_repair_report_t &r = plan_.report;
    if (walk_.fragments > 0 || walk_.objects_cut > 0 || fragments_removed_ > 0) found(ASF_REPAIR_LOST_OBJECTS);
    r.objects_removed = walk_.objects_cut;
    if (walk_.sizes_mended > 0) found(ASF_REPAIR_OBJECT_SIZE);
    if (walk_.paddings_clamped > 0) found(ASF_REPAIR_PADDING);
    if (walk_.late_times > 0) found(ASF_REPAIR_TIMES);
    if (walk_.offset_streams > 0) found(ASF_REPAIR_STREAM_OFFSET);
    if (walk_.backward_packets > 0) found(ASF_REPAIR_BACKWARD);
    r.backward_packets = walk_.backward_packets;
    r.packets_not_adopted = walk_.packets_not_adopted;
    r.offset_streams = walk_.offset_streams;
    r.stream_offset_ms = walk_.offset_ms;
    r.late_times = walk_.late_times;
    r.paddings_clamped = walk_.paddings_clamped;
    r.sizes_mended = walk_.sizes_mended;
    // Lost objects are mended when nothing of them stays (their remains
    // removed, or lost with a cut packet's end); an offset when proven.
    const uint32_t kNeverMended = ASF_REPAIR_UNDECLARED_STREAMS | ASF_REPAIR_TRAILING_BYTES | ASF_REPAIR_TIMES |
                                  ASF_REPAIR_BACKWARD | (walk_.fragments > 0 ? ASF_REPAIR_LOST_OBJECTS : 0u) |
                                  (offsets_mended_ ? 0u : ASF_REPAIR_STREAM_OFFSET);
    constexpr uint32_t kDamage = ASF_REPAIR_BAD_PACKETS | ASF_REPAIR_JUNK | ASF_REPAIR_CUT_PACKET |
                                 ASF_REPAIR_CUT_OBJECT | ASF_REPAIR_BAD_PAYLOADS | ASF_REPAIR_UNDECLARED_STREAMS |
                                 ASF_REPAIR_OBJECT_SIZE | ASF_REPAIR_LOST_OBJECTS | ASF_REPAIR_INDEX_WRONG |
                                 ASF_REPAIR_PADDING | ASF_REPAIR_TIMES | ASF_REPAIR_STREAM_OFFSET |
                                 ASF_REPAIR_INDEX_OBJECT | ASF_REPAIR_BACKWARD;
    uint32_t damage = r.found & kDamage;
    // Counts that disagree with the data are damage where the header states
    // them; a live recording's are placeholders.
    if (!live_) damage |= r.found & (ASF_REPAIR_PACKET_COUNT | ASF_REPAIR_DATA_SIZE);
    // A live recording's Data Object size is a placeholder only up to 50 (a
    // Data Object without packets); a larger one the reader reads the data by,
    // so where it is wrong the reader is misled as by any file's.
    if (live_ && static_cast<int64_t>(data_object(kDataSizeAt, 8)) > static_cast<int64_t>(kDataObjectHeaderSize))
        damage |= r.found & ASF_REPAIR_DATA_SIZE;
    if (late_objects_) damage |= r.found & ASF_REPAIR_DURATION;
    r.damage = damage;
    uint32_t notes = ASF_REPAIR_FILE_SIZE | ASF_REPAIR_TRAILING_BYTES;
    // A live recording with its index and the end chunk behind the data is
    // whole as such: its placeholder counts and flags are notes (ffmpeg's
    // pipe output, which libavformat reads to that end). Without the end
    // chunk peers read the index as packets: the header is completed.
    constexpr uint32_t kLive = ASF_REPAIR_PACKET_COUNT | ASF_REPAIR_DATA_SIZE | ASF_REPAIR_DURATION |
                               ASF_REPAIR_BROADCAST | ASF_REPAIR_SEEKABLE;
    if (live_ && end_chunk_ && every_video_indexed_ &&
        (r.found & (ASF_REPAIR_INDEX_MISSING | ASF_REPAIR_INDEX_WRONG)) == 0)
        notes |= kLive;
    r.notes = r.found & ~damage & notes;
    r.incomplete = r.found & ~(damage | r.notes);
    const bool writes = ((damage | (complete_ ? r.incomplete : 0u)) & ~kNeverMended) != 0;
    r.mended = writes ? r.found & ~kNeverMended : 0;
}

int Planner::run() {
    int r = read_header();
    if (r == ASF_REPAIR_OK) r = stream_facts();
    if (r != ASF_REPAIR_OK) return r;
    choose_data_end();
    r = walk_data(source_, streams_, walk_);
    if (r == ASF_REPAIR_OK) r = mend_data();
    if (r != ASF_REPAIR_OK) return r;
    r = list_objects_behind();
    if (r == ASF_REPAIR_OK) r = plan_indexes();
    if (r != ASF_REPAIR_OK) return r;
    asf_repair_report_t &rep = plan_.report;
    if (walk_.packets_removed - (walk_.cut_packet && walk_.tail_fill == 0 ? 1 : 0) > 0) found(ASF_REPAIR_BAD_PACKETS);
    if (walk_.junk_bytes > 0) found(ASF_REPAIR_JUNK);
    if (walk_.cut_packet) found(ASF_REPAIR_CUT_PACKET);
    if (walk_.trimmed_packets > 0) found(ASF_REPAIR_BAD_PAYLOADS);
    if (walk_.undeclared_packets > 0) found(ASF_REPAIR_UNDECLARED_STREAMS);
    rep.packets_trimmed = walk_.trimmed_packets;
    rep.packets_with_undeclared_streams = walk_.undeclared_packets;
    rep.padding_restored = walk_.tail_fill;
    rep.packets_kept = walk_.kept;
    rep.packets_removed = walk_.packets_removed;
    rep.junk_bytes_removed += walk_.junk_bytes;
    rep.objects_kept = walk_.objects;
    rep.widest_object_bytes = walk_.widest_object;
    rep.fragments_kept = walk_.fragments;
    rep.fragments_removed = fragments_removed_;
    rep.bytes_removed =
        (walk_.data_end - walk_.data_start - walk_.kept * rep.packet_size + walk_.tail_fill) + behind_dropped_;
    mend_counts();
    return lay_out();
}

}  // namespace

int plan_repair(xmedia_io_t *io, RepairPlan &plan, bool complete, bool scan_every_byte) {
    plan.io = io;
    Planner planner(io, plan, complete, scan_every_byte);
    int r = planner.run();
    plan.source_length = plan.report.file_size;
    return r;
}

}  // namespace asfkit
