// Where the objects of a header stand, found by the header walk
// (header_walk.h) itself: the reader's parse records them when asked, and
// walk_header_layout runs the same walk over a stream without a context, for
// the tag reader, the tag editor and repair. Also the places of the fields
// the writers read and patch in place.
#ifndef ASFKIT_ASF_HEADER_HEADER_LAYOUT_H
#define ASFKIT_ASF_HEADER_HEADER_LAYOUT_H

#include <asfkit/asf.h>

#include <cstddef>
#include <cstdint>

#include "asf/pod_vec.h"

namespace asfkit {

// The Header Object's fixed part: GUID, size, Number of Header Objects (at
// 24, 4 bytes) and two reserved bytes.
constexpr int64_t kHeaderObjectFixed = 30;
constexpr size_t kHeaderChildCountAt = 24;

// File Properties Object fields, from the object's first byte.
namespace file_props {
constexpr size_t kFileIdAt = 24;
constexpr size_t kFileSizeAt = 40;
constexpr size_t kCreationDateAt = 48;
constexpr size_t kPacketCountAt = 56;
constexpr size_t kPlayDurationAt = 64;
constexpr size_t kSendDurationAt = 72;
constexpr size_t kPrerollAt = 80;
constexpr size_t kFlagsAt = 88;
constexpr int64_t kSize = 104;  // the object with every field
}  // namespace file_props

// Data Object header fields, from the object's first byte; the header is
// kDataObjectHeaderSize (asf/guids.h) bytes.
namespace data_obj {
constexpr size_t kSizeAt = 16;
constexpr size_t kFileIdAt = 24;
constexpr size_t kTotalPacketsAt = 40;
}  // namespace data_obj

// One object of the header: a direct child of the Header Object, or a
// child of a (top-level) Header Extension's data.
struct ObjectSpan {
    int row;  // GUID table row, -1 for a GUID outside the table
    asf_guid_t guid;
    int64_t start;
    int64_t size;
    bool in_extension;
};

struct HeaderLayout {
    int64_t header_size = 0;
    uint8_t reserved[2] = {0, 0};  // the Header Object's two reserved bytes
    int64_t file_size = -1;
    // Every object the walk met in file order (a Header Extension, then its
    // children).
    PodVec<ObjectSpan> objects;
    int extension = -1;          // the first Header Extension (index in objects)
    bool complete = false;       // the walk reached every declared end
    bool data_object_follows = false;
    bool out_of_memory = false;  // a span could not be kept
};

enum class DecodeStatus { kOk, kMalformed, kNoMemory, kIoFailed };

// Walks the header of the stream (from byte 0) as the reader's parse does,
// without reading the objects themselves; the objects up to a malformed one
// are listed. A header that claims more than the file holds lists nothing.
// kIoFailed for a stream without seek, kNoMemory. The file's length is
// measured now (an editor's file may have changed since its stream was
// opened) unless `cached_length`: then the stream's cached length serves
// (a reader, which takes the file as its stream found it, with no system
// call of its own).
DecodeStatus walk_header_layout(xmedia_io_t *io, HeaderLayout &layout, bool cached_length = false);

// The header object editor's question to the same walk: the first direct
// child of the Header Object with the row's GUID.
struct ChildSearch {
    int row = 0;
    bool found = false;
    ObjectSpan child{};          // when found
    int64_t header_size = 0;     // the Header Object's Object Size
    bool complete = false;       // not found, every child up to the header's end walked
    // Else the walk stopped at the object starting at stop_at, of declared
    // size stop_size (-1: its 24-byte header did not fit what remains of
    // the header or of the file).
    int64_t stop_at = -1;
    int64_t stop_size = -1;
    asf_guid_t stop_guid{};
};

// Walks the direct children alone, as the editor reaches them: the Header
// Object's id is not compared, the Header Extension's data is not entered,
// a header longer than the file (file_end bytes, measured by the caller) is
// walked as far as the file goes, and the walk ends at the child found.
// Nothing is allocated. Reads and seeks are not checked here: the editor
// walks a stream that checks them.
void find_header_child(xmedia_io_t *io, int64_t file_end, ChildSearch &search);

}  // namespace asfkit

#endif
