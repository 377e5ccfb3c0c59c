// Index Objects for the repaired file: whether a file's own one still names
// packets of the repaired data, and a new one, for the streams and the
// interval it names, with the entries taken from the data.
#ifndef ASFKIT_ASF_REPAIR_INDEX_OBJECT_BUILDER_H
#define ASFKIT_ASF_REPAIR_INDEX_OBJECT_BUILDER_H

#include <cstdint>

#include "asf/pod_vec.h"
#include "asf/repair/data_walk.h"

namespace asfkit {

// True when the Index Object (size bytes at obj, its header included) is
// whole as the reader reads it (its specifiers, and every block it declares
// with all of its entries, inside the object) and every entry names no
// packet or a byte of one of the `kept` packets of packet_size bytes. An object of no specifiers, or more than one per stream number, is
// no index the reader takes: it fits as it is.
bool index_object_fits(const uint8_t *obj, int64_t size, uint32_t packet_size, int64_t kept);

// True when the reader takes the Index Object's entries (size bytes at
// obj): it has one to 128 specifiers and a block, in front of any it does
// not hold, holds an entry. The reader reads Index Objects until one does.
bool index_object_taken(const uint8_t *obj, int64_t size);

// The entries of a new Index Object, gathered over a walk of the repaired
// data: the object's interval and specifiers are kept, and entry i of a
// stream names the packet holding the first payload of the last object of
// the stream presented at or before i intervals (on the stored time line,
// the preroll included, as the Simple Index is built: an entry never names
// a packet behind the object it stands for), the stream's first object for
// the entries before it. The objects taken are a video stream's key
// objects, every object of any other stream.
class IndexObjectEntries : public ObjectSink {
public:
    // From the file's own object (size bytes at obj, index_object_fits
    // false, at least its fixed fields and specifiers present): false when
    // it cannot be rebuilt (no specifiers, or more than a stream number
    // each) or memory ran out (no_memory()). At most max_rows entries.
    bool start(const uint8_t *obj, int64_t size, const RepairStreams &streams, int64_t max_rows);
    bool object(uint8_t stream, int64_t pts_ms, bool key, int64_t first_packet) override;
    // Appends the object, its entries up to the first at or after the
    // latest time of the data; returns them (every stream's together), -1
    // when memory ran out.
    int64_t write(uint32_t packet_size, int64_t latest_pts_ms, ByteBuf &out) const;
    bool no_memory() const { return no_memory_; }

private:
    struct Start {
        int64_t pts;     // -1: none in this slot
        int64_t packet;
    };
    static constexpr uint32_t kMaxColumns = 128;
    int column_of(uint8_t stream) const { return column_[stream & 0x7F]; }

    uint8_t specifiers_[kMaxColumns * 4] = {};  // as the file's object states them
    uint32_t columns_ = 0;
    uint32_t interval_ms_ = 1000;
    int64_t max_rows_ = 0;
    int column_[128] = {};          // column of each stream number, -1 none
    bool owner_[kMaxColumns] = {};  // the column gets entries (a stream's first column)
    bool every_object_[128] = {};   // the stream's objects are all starts (not video)
    // Per column: the latest start of each slot (slot k: times in
    // ((k - 1) x interval, k x interval]), and the earliest start of all.
    PodVec<Start> slots_[kMaxColumns];
    Start first_[kMaxColumns] = {};
    bool no_memory_ = false;
};

}  // namespace asfkit

#endif
