// The recursive walk over the objects of the header, and what its handlers
// share while it runs.
#ifndef ASFKIT_ASF_HEADER_WALK_H
#define ASFKIT_ASF_HEADER_WALK_H

#include <asfkit/asf.h>

#include "asf/header/extension_slots.h"
#include "asf/header/header_layout.h"
#include "asf/object_reader.h"

namespace asfkit {

// Header Extension Objects and Extended Stream Properties Objects nest. Real
// files go two levels deep; the bound keeps a crafted header from running
// the stack out (Android threads have about 1 MiB). A run deeper than this
// is treated as a malformed inner object.
constexpr int kMaxWalkDepth = 16;

struct HeaderWalk {
    explicit HeaderWalk(asf_context_t *c, HeaderLayout *l = nullptr) : ctx(c), layout(l) {}
    // Null for a walk of the layout alone: then no object is read but the
    // Header Extension, whose data the walk enters.
    asf_context_t *ctx;
    // Where the objects met are listed, when given.
    HeaderLayout *layout;
    // The header editor's search: direct children alone (the Header
    // Extension is not entered), up to the first with its GUID.
    ChildSearch *search = nullptr;
    // Set when a block or record could not be allocated: the parse fails
    // at whatever level the walk was.
    bool out_of_memory = false;
    // The depth of a top-level Header Extension's children while the walk
    // is among them; -1 elsewhere.
    int extension_depth = -1;
    // An inner walk ended at a malformed object (the rest of its run was
    // passed over): the header parses, its layout is not complete.
    bool inner_cut = false;
    PendingExtensions pending;
};

// asf_parseheader_only, listing the header's objects in *layout when given.
int parse_header(asf_context_t *ctx, int64_t *data_size, HeaderLayout *layout);

// Handlers are entered just past the object's 24-byte header and read what
// they need through the view; the walk moves to the object's end.
using ObjectHandler = void (*)(HeaderWalk &walk, ObjectReader &object, int depth);

// Walks `length` bytes of whole objects from the view's position. 0 when
// the run was walked, 1 when an object in it is malformed or memory ran out.
int asf_read_header_objects(HeaderWalk &walk, ObjectReader &parent, int64_t length, int depth);

// Handlers, one per object kind (rows of the GUID table).
void read_file_properties(HeaderWalk &walk, ObjectReader &object, int depth);
void read_stream_properties(HeaderWalk &walk, ObjectReader &object, int depth);
void read_content_description(HeaderWalk &walk, ObjectReader &object, int depth);
void read_codec_list(HeaderWalk &walk, ObjectReader &object, int depth);
void read_stream_bitrate_properties(HeaderWalk &walk, ObjectReader &object, int depth);
void read_header_extension(HeaderWalk &walk, ObjectReader &object, int depth);
void read_extended_stream_properties(HeaderWalk &walk, ObjectReader &object, int depth);
void read_advanced_mutual_exclusion(HeaderWalk &walk, ObjectReader &object, int depth);
void read_stream_prioritization(HeaderWalk &walk, ObjectReader &object, int depth);
void read_protection_system_identifier(HeaderWalk &walk, ObjectReader &object, int depth);
void read_marker_object(HeaderWalk &walk, ObjectReader &object, int depth);

}  // namespace asfkit

#endif
