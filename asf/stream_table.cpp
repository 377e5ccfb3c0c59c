// The stream records of a context and their number table (asf/stream_table.h).
#include "asf/stream_table.h"

#include <cstring>

#include "asf/context_state.h"
#include "xmedia/alloc.h"

namespace asfkit {

// Creates and frees stream records, and finds them by number or as the next place for an index.
// Both lookups call current(), which compares the list's head, count and head number with those
// the table remembers and, when they differ, either takes in the records put in front or rebuilds
// the table. The table lives in the context's state, so both lookups share it. Each such update
// drops the index cursors, and the next search starts from the head again.
asf_stream_t *stream_new() {
    auto *st = static_cast<asf_stream_t *>(mem_calloc(1, sizeof(asf_stream_t)));
    if (st == nullptr) return nullptr;
    xmedia_stream_init(&st->info);
    st->ds_packet_size = 1;
    st->ds_chunk_size = 1;
    st->ds_span = 1;
    st->object_number = -1;
    return st;
}

// The owned blocks are reached through the record, so it is released last; st must not be null.
void stream_free(asf_stream_t *st) {
    mem_free(st->info.codec.extradata);
    mem_free(st->index);
    mem_free(st->info.decoder_info);
    mem_free(st);
}

namespace {

constexpr int kVideo = 2;

void reset_cursors(StreamTable &t) {
    t.index_video = nullptr;
    t.index_any = nullptr;
    t.index_video_set = false;
    t.index_any_set = false;
}

void clear(StreamTable &t) {
    std::memset(t.first, 0, sizeof t.first);
    std::memset(t.from_tail, 0, sizeof t.from_tail);
    reset_cursors(t);
}

// Takes in the `added` records in front of the old head, newest (the head)
// first: a number already set by a newer one of them keeps that record.
void take_new_records(StreamTable &t, asf_stream_t *head, int added) {
    t.length += added;
    bool seen[kStreamNumbers] = {};
    asf_stream_t *st = head;
    for (int i = 0; i < added; ++i, st = st->next) {
        ++t.visits;
        // Seven bits give 0 to 127, so n stays inside the arrays of 128.
        const int n = (st->flags & 0x7f);
        if (seen[n]) continue;
        seen[n] = true;
        t.first[n] = st;
        // With 3 old records and 2 added, length is 5 and the new ones get 4 and 3; the old ones
        // keep 2 to 0.
        t.from_tail[n] = t.length - 1 - i;
    }
}

void rebuild(StreamTable &t, asf_stream_t *head) {
    clear(t);
    bool seen[kStreamNumbers] = {};
    int length = 0;
    for (asf_stream_t *st = head; st != nullptr; st = st->next) ++length;
    t.visits += length;
    int i = 0;
    for (asf_stream_t *st = head; st != nullptr; st = st->next, ++i) {
        const int n = (st->flags & 0x7f);
        if (seen[n]) continue;
        seen[n] = true;
        t.first[n] = st;
        t.from_tail[n] = length - 1 - i;
    }
    t.length = length;
}

// Whether the old head lies exactly `added` records behind the new one.
bool only_added_at_head(StreamTable &t, asf_stream_t *head, int added) {
    const asf_stream_t *st = head;
    for (int i = 0; i < added && st != nullptr; ++i) st = st->next;
    t.visits += added;
    return st == t.head;
}

StreamTable &current(asf_context_t *ctx) {
    StreamTable &t = context_state(ctx)->streams;
    asf_stream_t *head = ctx->streams;
    const int count = ctx->stream_count;
    // -1 stands for an empty list, which no masked number can equal; comparing the number also
    // catches a head whose flags changed in place.
    const int head_number = head != nullptr ? (head->flags & 0x7f) : -1;
    if (head == t.head && count == t.count && head_number == t.head_number) return t;
    const int added = count - t.count;
    if (t.head != nullptr && head != t.head && added > 0 && only_added_at_head(t, head, added)) {
        take_new_records(t, head, added);
        reset_cursors(t);  // the new records in front of them are unexamined
    } else {
        rebuild(t, head);
    }
    t.head = head;
    t.count = count;
    t.head_number = head_number;
    return t;
}

}  // namespace

asf_stream_t *stream_by_number(asf_context_t *ctx, int number, int *pos) {
    if (number < 0 || number >= kStreamNumbers) return nullptr;
    StreamTable &t = current(ctx);
    asf_stream_t *st = t.first[number];
    // *pos is left untouched when no record has the number.
    if (st != nullptr && pos != nullptr) *pos = t.length - 1 - t.from_tail[number];
    return st;
}

asf_stream_t *first_stream_without_index(asf_context_t *ctx) {
    StreamTable &t = current(ctx);
    // The cursor's own record is tested again, since it may have been given an index after the
    // last call.
    asf_stream_t *video = t.index_video_set ? t.index_video : ctx->streams;
    for (; video != nullptr; video = video->next) {
        ++t.visits;
        if (video->index == nullptr && video->info.codec.type == kVideo) break;
    }
    t.index_video = video;
    t.index_video_set = true;
    if (video != nullptr) return video;
    asf_stream_t *any = t.index_any_set ? t.index_any : ctx->streams;
    for (; any != nullptr; any = any->next) {
        ++t.visits;
        if (any->index == nullptr) break;
    }
    t.index_any = any;
    t.index_any_set = true;
    return any;
}

}  // namespace asfkit
