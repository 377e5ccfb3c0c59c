// The stream records of a context: made by the header walk, released by
// asf_destroy, looked up by the walk and the packet reader.
//
// Stream lookup in constant time. A stream number has 7 bits, so a table of
// 128 entries answers "the first record from the head with this number"
// whatever the length of the list, which a header may make as long as it
// likes (every Stream Properties Object adds a record, duplicates included).
//
// The list itself stays the source of truth: records are put at the head (by
// the header walk, and by tests that build contexts by hand), so the table
// remembers the head and the count it was made for and catches up when they
// change. New records at the head are taken in without walking the older
// ones; any other change rebuilds the table from the list.
#ifndef ASFKIT_ASF_STREAM_TABLE_H
#define ASFKIT_ASF_STREAM_TABLE_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

constexpr int kStreamNumbers = 128;

// A new stream record with its creation values (audio spread 1/1/1, object
// number -1, empty descriptor); null when memory is exhausted. Not linked.
asf_stream_t *stream_new();
// Releases a stream record and every block it owns (not its packet reference).
void stream_free(asf_stream_t *st);

struct StreamTable {
    const asf_stream_t *head;          // the list head the table was made for
    int count;                         // and its stream_count
    int head_number;                   // and the head's stream number
    int length;                        // records in the list
    asf_stream_t *first[kStreamNumbers];
    // List position of first[n] counted from the tail (0 = the record
    // declared first): positions from the head move on with every new
    // record, positions from the tail do not.
    int from_tail[kStreamNumbers];
    // Index assignment cursors: every record in front of index_video is no
    // video stream or has an index, every record in front of index_any has
    // one (see first_stream_without_index); a cursor that reached the end
    // of the list stays there (null with its flag set).
    asf_stream_t *index_video;
    asf_stream_t *index_any;
    bool index_video_set;
    bool index_any_set;
    // List records visited to keep the table, for the tests that hold the
    // lookups to their cost.
    int64_t visits;
};

// The first record from the head whose stream number (flags & 0x7f) is
// `number`, null when there is none; *pos, when given, receives its list
// position (0 = head).
asf_stream_t *stream_by_number(asf_context_t *ctx, int number, int *pos = nullptr);

// Where a Simple Index goes: the first video stream from the head without an
// index, else the first stream of any type without one; null when every
// stream has one. Amortised constant time over the index objects of a file,
// given that an index once attached is not taken away again while the list
// stays as it is.
asf_stream_t *first_stream_without_index(asf_context_t *ctx);

}  // namespace asfkit

#endif
