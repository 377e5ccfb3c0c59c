// asf_repair_file with the commit's steps exposed to the tests: each step of
// the write asks the hooks first (asf/edit/commit.h), which can make it fail
// or end the process there.
#ifndef ASFKIT_ASF_REPAIR_REPAIR_FILE_H
#define ASFKIT_ASF_REPAIR_REPAIR_FILE_H

#include <asfkit/asf_repair.h>

#include "asf/edit/commit.h"

namespace asfkit {

int repair_file(const char *path, const char *out_path, unsigned flags, asf_repair_report_t *report,
                asf_repair_progress_fn progress, void *progress_user, const EditHooks *hooks);

}  // namespace asfkit

#endif
