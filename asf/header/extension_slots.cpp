// The extension-system slots of the context and the pending records of
// streams declared later; the rule is stated in extension_slots.h.
#include "asf/header/extension_slots.h"

#include <cstring>

#include "xmedia/alloc.h"

namespace asfkit {

PendingExtensions::~PendingExtensions() {
    while (head_ != nullptr) {
        PendingSystems *next = head_->next;
        mem_free(head_);
        head_ = next;
    }
}

// A second object for the same number finds the first one's record: the size is replaced, while
// ids, sizes and count stay until record_system overwrites them by index. Null comes back only
// when the allocation fails.
PendingSystems *PendingExtensions::record(int number, int max_object_size) {
    for (PendingSystems *p = head_; p != nullptr; p = p->next) {
        if (p->number != number) continue;
        p->max_object_size = max_object_size;
        return p;
    }
    auto *p = static_cast<PendingSystems *>(mem_calloc(1, sizeof(PendingSystems)));
    if (p == nullptr) return nullptr;
    p->number = number;
    p->max_object_size = max_object_size;
    if (tail_ != nullptr) tail_->next = p;
    else head_ = p;
    tail_ = p;
    return p;
}

// Writes to slot 0, so the slots must already have been shifted for st. Without a record for its
// number, st and the slot stay as they are.
void PendingExtensions::apply(asf_context_t *ctx, asf_stream_t *st) {
    const int number = asf_stream_id(st);
    PendingSystems *prev = nullptr;
    for (PendingSystems *p = head_; p != nullptr; prev = p, p = p->next) {
        if (p->number != number) continue;
        st->has_ext_props = 1;
        st->max_object_size = p->max_object_size;
        SystemsTarget slot = slot_target(ctx, 0);
        for (int i = 0; i < p->count; ++i) record_system(slot, i, p->ids[i], p->sizes[i]);
        if (prev != nullptr) prev->next = p->next;
        else head_ = p->next;
        // If the only record goes, prev is null and so is tail_, and the next record() starts
        // again at head_.
        if (tail_ == p) tail_ = prev;
        mem_free(p);
        return;  // the only record of that number
    }
}

// Slot n moves to n + 1 and the last slot's content drops out. The ranges overlap, hence memmove.
void shift_slots_for_new_stream(asf_context_t *ctx) {
    std::memmove(ctx->ext_ids[1], ctx->ext_ids[0], sizeof ctx->ext_ids[0] * (kExtSlots - 1));
    std::memmove(ctx->ext_sizes[1], ctx->ext_sizes[0], sizeof ctx->ext_sizes[0] * (kExtSlots - 1));
    std::memset(ctx->ext_ids[0], 0, sizeof ctx->ext_ids[0]);
    std::memset(ctx->ext_sizes[0], 0, sizeof ctx->ext_sizes[0]);
}

SystemsTarget slot_target(asf_context_t *ctx, int pos) {
    SystemsTarget t;
    // The empty target makes record_system a no-op, so callers need no range check.
    if (pos < 0 || pos >= kExtSlots) return t;
    t.ids = ctx->ext_ids[pos];
    t.sizes = ctx->ext_sizes[pos];
    return t;
}

SystemsTarget pending_target(PendingSystems *p) {
    SystemsTarget t;
    if (p == nullptr) return t;
    t.ids = p->ids;
    t.sizes = p->sizes;
    t.count = &p->count;
    return t;
}

void record_system(const SystemsTarget &t, int i, uint8_t row, uint8_t size) {
    if (t.ids == nullptr || i < 0 || i >= kExtEntries) return;
    t.ids[i] = row;
    t.sizes[i] = size;
    // The count is the highest index stored plus one: i = 2 on a count of 0 gives 3, and rewriting
    // i = 0 leaves it at 3.
    if (t.count != nullptr && *t.count < i + 1) *t.count = i + 1;
}

}  // namespace asfkit
