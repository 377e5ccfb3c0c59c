// The walk over the data packets of a file under repair: which packets the
// reader takes whole (kept, byte for byte), which it rejects, which bytes
// between them are no packet at all, and what the kept packets hold (media
// objects, their key objects and times), in the numbering of the repaired
// file.
#ifndef ASFKIT_ASF_REPAIR_DATA_WALK_H
#define ASFKIT_ASF_REPAIR_DATA_WALK_H

#include <cstdint>

#include "asf/data/data_times.h"
#include "asf/pod_vec.h"
#include "asf/repair/packet_check.h"
#include "asf/repair/source_window.h"

namespace asfkit {

// A run of kept packets that lie back to back in the file.
struct KeptRun {
    int64_t from;       // file position of the first
    int64_t packets;
};

// Bytes of a kept packet that the repaired file changes: a Payload Flags
// byte whose payload count is lowered, a Media Object Size set to its whole
// payload's length. The plan holds these, never the packets around them.
struct BytePatch {
    int64_t at;         // file position in the original
    uint32_t size;      // 1..4
    uint32_t value;     // little-endian, `size` bytes of it
};

// A complete key object of a video stream.
struct KeyObject {
    uint8_t stream;
    int64_t pts_ms;        // as stored, the preroll included
    int64_t first_packet;  // the packet that holds its first payload (repaired numbering)
    int64_t last_packet;   // the packet that holds its last payload
};

// A packet where a key object of a video stream starts, complete or not.
struct KeyStart {
    uint8_t stream;
    int64_t packet;
};

// Receives every complete media object of a walk: its stream, its
// presentation time (ms as stored; a time beyond its packet's Send Time is
// placed by the Send Time, as an index entry takes it), its key bit and the
// packet of its first payload (repaired numbering). False stops the walk
// for want of memory.
class ObjectSink {
public:
    virtual bool object(uint8_t stream, int64_t pts_ms, bool key, int64_t first_packet) = 0;

protected:
    ~ObjectSink() = default;
};

// A payload of a kept packet: the packet (its file position, or its number
// in the repaired file) and its place among the packet's payload headers.
struct PayloadDrop {
    int64_t packet;
    uint32_t header;
};

// What a second walk applies to the data, so that it walks the repaired
// file: presentation times taken back by a stream's offset, the payloads of
// objects that lost others removed (a packet left with none removed too),
// Media Object Sizes set to their one payload's length (such an object then
// completes where its payload lies, as in the repaired file, not after the
// walk: what follows from the order objects complete in, such as the
// length of a stream's next object, is the repaired file's).
struct DataMends {
    int64_t offset_ms[128] = {};           // taken off the stream's presentation times
    bool offsets = false;
    const PodVec<PayloadDrop> *drops = nullptr;  // by packet file position, in file order
    const PodVec<BytePatch> *sizes = nullptr;    // by the size field's file position, sorted
    bool any() const { return offsets || drops != nullptr || sizes != nullptr; }
};

// What the walk needs to know of the streams.
struct RepairStreams {
    StreamNumbers declared;
    bool video[128] = {};
    StreamPace pace[128];   // how long its objects play (the measured duration's rule)
};

struct DataWalk {
    // Where the packets start, where they may reach at most, and whether
    // that end is the Data Object's own (else the objects behind the data
    // are looked for at every packet boundary).
    int64_t data_start = 0;
    int64_t limit = 0;
    bool limit_declared = false;
    uint32_t packet_size = 0;
    int64_t preroll_ms = -1;  // the header's, -1 when it cannot be trusted
    // The Data Object's stated end where it lies on the packet grid inside
    // the file but packets follow it (the walk goes on past it); -1 none.
    // Behind it, a packet whose objects run backwards in their stream ends
    // the data: it is not taken as data (packets_not_adopted).
    int64_t stated_end = -1;
    ObjectSink *objects_to = nullptr;  // gets every complete object; may be null
    // The scan over damage looks at every position in turn instead of
    // searching blocks for where a packet may start: the plain scan, kept
    // as the reference the tests hold the search to (the same walk).
    bool scan_every_byte = false;

    PodVec<KeptRun> runs;
    PodVec<BytePatch> patches;   // in file order
    PodVec<KeyObject> keys;
    PodVec<KeyStart> key_starts;
    int64_t kept = 0;
    int64_t packets_removed = 0;
    int64_t junk_bytes = 0;
    bool cut_packet = false;
    // Bytes of zeros that complete a cut last packet whose payloads are all
    // there (0: it was removed, or none was cut).
    int64_t tail_fill = 0;
    int64_t trimmed_packets = 0;     // kept with their payload count lowered to the payloads that fit
    // Kept packets whose payload count is lowered or whose Padding Length
    // is set to 0 (but a cut last packet's: patches): the writer makes
    // those changes on each packet's bytes (packet_rewrite.h), so the plan
    // holds nothing per packet however many there are.
    bool recheck_packets = false;
    int64_t undeclared_packets = 0;  // kept with payloads of undeclared streams
    int64_t data_end = 0;     // where the data ends: the objects behind it start here
    int64_t objects = 0;      // complete media objects
    int64_t fragments = 0;    // objects that cannot complete
    int64_t sizes_mended = 0; // whole objects whose Media Object Size is set to their payload's length
    PodVec<BytePatch> sizes;  // those sizes (also among patches), by file position
    int64_t paddings_clamped = 0;  // Padding Lengths beyond their packet lowered
    int64_t objects_cut = 0;  // objects whose first payload lies in the part of a cut last packet that is gone
    int64_t latest_pts = -1;  // the latest presentation time of an object, ms as stored
    int64_t latest_end = -1;  // the latest end (time plus the object's length)
    int64_t latest_send_end = -1;  // the latest Send Time plus Duration of a kept packet, ms
    int64_t longest_object = 0;    // the longest an object plays, ms
    int64_t offset_streams = 0;  // streams timed far behind the others as a whole
    int64_t offset_ms = 0;       // the largest such offset
    int64_t late_times = 0;   // objects timed beyond their packet's Send Time, the preroll and a slack
    // The most file bytes a complete object spans: from the start of the
    // packet of its first payload to where the reader stands once it has its
    // last (behind that payload, or the next packet's start when it was its
    // packet's last). Original positions; the repaired file's where the walk
    // kept every packet on its grid.
    int64_t widest_object = 0;
    int64_t backward_packets = 0;     // kept packets whose objects run backwards in their stream
    int64_t packets_not_adopted = 0;  // packet slots behind the stated end from one that runs backwards on
    int64_t junk_behind = 0;          // of junk_bytes: those packets, in front of an index object
    int64_t stream_offset_ms[128] = {};  // per stream: its offset (0: none)
    int64_t stated_end_ms = -1;  // the header's play duration (ms, preroll included), -1 none

    // The payloads of the fragments, by packet file position, in file order
    // (none tracked past kMostDropped: fragments_untracked).
    PodVec<PayloadDrop> fragment_payloads;
    bool fragments_untracked = false;
    // A walk with mends: the payloads it removed, by the repaired file's
    // packet numbers; packets removed because they held nothing else;
    // whether every offset stream, so moved, is proven.
    PodVec<PayloadDrop> drops;
    int64_t packets_emptied = 0;
    bool offsets_hold = false;
};

// At most this many fragment payloads are removed from a file (16 bytes
// each held in the plan); past it the fragments stay and are reported.
constexpr size_t kMostDropped = size_t{1} << 16;

// ASF_REPAIR_OK, ASF_REPAIR_NO_MEMORY or ASF_REPAIR_IO_FAILED.
// mends: null for the walk over the file as it is.
int walk_data(SourceWindow &source, const RepairStreams &streams, DataWalk &walk, const DataMends *mends = nullptr);

// True when an index object (Simple Index, Index, Media Object Index,
// Timecode Index) starts at pos.
bool index_object_at(SourceWindow &source, int64_t pos);

}  // namespace asfkit

#endif
