// Where the payload extension systems of a stream are kept.
//
// The packet reader looks a stream's systems up in the slot equal to its
// position in the stream list when it looks (0 = head, the stream declared
// last). New streams enter at the head, and an Extended Stream Properties
// Object may come before its stream exists (embedded in its own tail, or
// ahead of the Stream Properties Object). The rule that keeps every slot
// right for any layout:
//  - slot i always holds the systems of the stream now at position i;
//  - when a stream is created, slots 0..6 move one place on (slot 7 falls
//    off: its stream now stands at 8, beyond the table) and slot 0 is
//    cleared for the newcomer;
//  - an object naming an existing stream writes that stream's slot, when
//    its position is below 8;
//  - an object naming a stream that does not exist yet is kept as pending
//    (systems and Maximum Object Size) and applied, in the order the
//    objects came, when a stream of that number is created. A later object
//    for the same number is written over the earlier one's record, which is
//    what applying both in order gives, so a header holds at most one
//    record per stream number; a number above 127, which no stream can
//    carry, keeps none.
#ifndef ASFKIT_ASF_EXTENSION_SLOTS_H
#define ASFKIT_ASF_EXTENSION_SLOTS_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

constexpr int kExtSlots = 8;
constexpr int kExtEntries = 256;
// A stream's number is the low 7 bits of its Stream Properties flags.
constexpr int kMaxStreamNumber = 0x7f;

// Where one Extended Stream Properties Object records its systems: a slot of
// the context, a pending record, or nowhere (null: read past, not kept).
struct SystemsTarget {
    uint8_t *ids = nullptr;
    uint8_t *sizes = nullptr;
    int *count = nullptr;  // pending records count their entries
};

struct PendingSystems {
    PendingSystems *next;
    int number;
    int max_object_size;
    int count;
    uint8_t ids[kExtEntries];
    uint8_t sizes[kExtEntries];
};

// Extended Stream Properties of streams not created yet, for one walk.
class PendingExtensions {
public:
    PendingExtensions() = default;
    PendingExtensions(const PendingExtensions &) = delete;
    PendingExtensions &operator=(const PendingExtensions &) = delete;
    ~PendingExtensions();

    // The record of that stream number (0..kMaxStreamNumber), made at the
    // end of the list when there is none yet; null when memory is exhausted.
    PendingSystems *record(int number, int max_object_size);
    // Applies and drops every record for st's number; st is at the head.
    void apply(asf_context_t *ctx, asf_stream_t *st);

private:
    PendingSystems *head_ = nullptr;
    PendingSystems *tail_ = nullptr;
};

// The new stream has just been put at the head of the list.
void shift_slots_for_new_stream(asf_context_t *ctx);

// The target for the systems of an existing stream at list position pos.
SystemsTarget slot_target(asf_context_t *ctx, int pos);
SystemsTarget pending_target(PendingSystems *p);

// Entry i of the target: GUID row (57..62 or 0) and the data size's low byte.
void record_system(const SystemsTarget &t, int i, uint8_t row, uint8_t size);

}  // namespace asfkit

#endif
