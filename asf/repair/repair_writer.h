// The repaired file's bytes, piece after piece, to a caller's sink.
#ifndef ASFKIT_ASF_REPAIR_REPAIR_WRITER_H
#define ASFKIT_ASF_REPAIR_REPAIR_WRITER_H

#include "asf/repair/repair_plan.h"

namespace asfkit {

// The block in which kept ranges are copied.
constexpr int64_t kRepairCopyBlock = int64_t{1} << 20;

// ASF_REPAIR_OK; ASF_REPAIR_CHANGED when the original no longer has the
// length and first bytes it was planned with; ASF_REPAIR_IO_FAILED when a
// read fails or the sink refuses; ASF_REPAIR_NO_MEMORY.
int write_repaired(const RepairPlan &plan, asf_repair_write_fn write, void *user, asf_repair_progress_fn progress,
                   void *progress_user);

}  // namespace asfkit

#endif
