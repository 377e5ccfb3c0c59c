// Objects read through for their shape alone (Advanced Mutual Exclusion,
// Stream Prioritization) and the Protection System Identifier, whose
// presence is all that is kept.
#include "asf/header/header_walk.h"

namespace asfkit {

namespace {

// Reads a 16-bit count (0 when the object could not give it) and checks
// that that many records of record_size bytes fit, before skipping them:
// a count larger than the object fails it without a loop over it.
void skip_counted_records(ObjectReader &object, int64_t record_size) {
    int count = object.le16();
    if (count <= 0) return;
    object.skip(static_cast<int64_t>(count) * record_size);
}

}  // namespace

// Exclusion Type, then Stream Numbers of 2 bytes each.
void read_advanced_mutual_exclusion(HeaderWalk &, ObjectReader &object, int) {
    asf_guid_t type;
    object.guid(&type);
    skip_counted_records(object, 2);
}

// Records of Stream Number (2) and Priority Flags (2).
void read_stream_prioritization(HeaderWalk &, ObjectReader &object, int) {
    skip_counted_records(object, 4);
}

void read_protection_system_identifier(HeaderWalk &walk, ObjectReader &, int) { walk.ctx->has_playready = 1; }

}  // namespace asfkit
