// The plan of a repair: the repaired file as a list of pieces, each a range
// of the original file (kept byte for byte) or bytes made here (the header
// with its counts mended, new Simple Index Objects), what the writer mends
// in the data packets on their way, and the report of what was found and
// mended.
#ifndef ASFKIT_ASF_REPAIR_REPAIR_PLAN_H
#define ASFKIT_ASF_REPAIR_REPAIR_PLAN_H

#include <asfkit/asf_repair.h>

#include <cstdint>

#include "asf/pod_vec.h"
#include "asf/repair/packet_rewrite.h"

namespace asfkit {

struct RepairPiece {
    bool fresh;      // bytes of RepairPlan::fresh, else of the original file
    int64_t from;
    int64_t length;
};

struct RepairPlan {
    xmedia_io_t *io = nullptr;
    int64_t source_length = 0;
    PodVec<RepairPiece> pieces;
    ByteBuf fresh;
    // The original's first bytes (header and Data Object header), to tell
    // whether the file changed between the plan and the write.
    ByteBuf original_head;
    // What the writer rewrites in the repaired file's data packets.
    PacketMends mends;
    asf_repair_report_t report{};
};

// Plans the repair of the file read through io. ASF_REPAIR_OK or a failure
// result of asf_repair_plan. With complete false a file that is whole but
// incomplete (asf_repair_verdict INCOMPLETE) is planned as it is, nothing
// mended; a damaged file's header is completed either way. scan_every_byte:
// the data walk's scan over damage in its plain form
// (DataWalk::scan_every_byte), for the tests that hold the fast one to it.
int plan_repair(xmedia_io_t *io, RepairPlan &plan, bool complete = true, bool scan_every_byte = false);

}  // namespace asfkit

#endif
