// Marker Object: named positions in the data, the chapters players list.
// Layout: Reserved GUID, Markers Count (32), Reserved (16), Name Length (16,
// bytes) and Name; then per marker Offset (64), Presentation Time (64,
// 100-ns units), Entry Length (16), Send Time (32), Flags (32), Marker
// Description Length (32, in UTF-16 units) and the Marker Description.
//
// The walk never read this object, so a malformed one must not fail the
// parse now: the walk notes it, the first marker accessor reads it with
// every length tested before it is read, and an object that does not hold
// what it declares gives no markers at all.
#include "asf/header/header_facts.h"
#include "asf/guids.h"
#include "asf/header/header_walk.h"
#include "xmedia/alloc.h"

namespace asfkit {

namespace {

constexpr int64_t kFixedPart = 16 + 4 + 2 + 2;
// A marker without description text.
constexpr int64_t kMinMarker = 8 + 8 + 2 + 4 + 4 + 4;

bool read_marker(ObjectReader &object, asf_marker_t *m, TextSink &sink) {
    if (!object.fits(kMinMarker)) return false;
    m->offset = object.le64();
    m->time = object.le64();
    object.le16();  // Entry Length: muxers disagree on what it counts
    m->send_time = object.le32();
    m->flags = object.le32();
    uint32_t units = object.le32();
    if (units > static_cast<uint64_t>(object.remaining()) / 2) return false;
    m->name = read_text(object, static_cast<int64_t>(units) * 2, sink);
    return m->name != nullptr;
}

}  // namespace

// The walk only notes where the object stands (asf/header/header_facts.h).
void read_marker_object(HeaderWalk &walk, ObjectReader &object, int) {
    int64_t start = object.pos() - kObjectHeaderSize;
    note_marker_object(walk.ctx, start, object.end() - start);
}

ListRead decode_markers(ObjectReader &object, MarkerList &list) {
    if (!object.fits(kFixedPart)) return ListRead::kMalformed;
    object.skip(16);  // Reserved
    uint32_t count = object.le32();
    object.le16();  // Reserved
    int name_length = object.le16();
    if (!object.fits(name_length)) return ListRead::kMalformed;
    int64_t body = object.remaining();
    if (count > static_cast<uint64_t>(body - name_length) / kMinMarker) return ListRead::kMalformed;

    size_t size = list_block_size(count, sizeof(asf_marker_t), body, static_cast<int64_t>(count) + 1);
    if (size == 0) return ListRead::kMalformed;
    size_t entries_bytes = static_cast<size_t>(count) * sizeof(asf_marker_t);
    MemPtr<void> block(mem_calloc(size, 1));
    if (!block) return ListRead::kNoMemory;
    auto *entries = static_cast<asf_marker_t *>(block.get());
    TextSink sink = text_sink(block.get(), size, entries_bytes, body);
    const char *name = read_text(object, name_length, sink);
    if (name == nullptr) return ListRead::kMalformed;
    for (uint32_t i = 0; i < count; ++i)
        if (!read_marker(object, &entries[i], sink)) return ListRead::kMalformed;
    list.block = block.release();
    list.entries = entries;
    list.count = static_cast<int>(count);
    list.name = name;
    return ListRead::kOk;
}

}  // namespace asfkit
