// Every read of the file and every allocation of a repair failed in turn:
// the plan and the write end with a failure result, or with the bytes the
// repair gives when nothing fails.
#ifndef ASFKIT_TESTS_REPAIR_FAILURE_SWEEP_H
#define ASFKIT_TESTS_REPAIR_FAILURE_SWEEP_H

#include <asfkit/asfkit.h>
#include <gtest/gtest.h>

#include "support/memory_io.h"
#include "xmedia/alloc.h"

namespace failure_sweep {

using testing_io::Bytes;

// The result is the plan's own code when no plan is made, with report and out left untouched,
// otherwise that of the write.
inline int repair_in_memory(const Bytes &in, asf_repair_report_t *report, Bytes *out) {
    testing_io::MemoryIo io(in);
    int r = -1;
    asf_repair_t *plan = asf_repair_plan(io.io(), &r);
    if (plan == nullptr) return r;
    asf_repair_get_report(plan, report);
    r = asf_repair_write(plan, testing_io::append_to_bytes, out, nullptr, nullptr);
    asf_repair_close(plan);
    return r;
}

// The undisturbed run must succeed first, since its bytes are the measure for both sweeps.
inline void expect_each_failure_handled(const Bytes &in) {
    asf_repair_report_t report;
    Bytes want;
    ASSERT_EQ(failure_sweep::repair_in_memory(in, &report, &want), ASF_REPAIR_OK);
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        testing_io::MemoryIo io(in);
        io.fail_call = n;
        int r = -1;
        asf_repair_t *plan = asf_repair_plan(io.io(), &r);
        Bytes out;
        // Calls are counted across plan and write on one stream, so n reaches failures in either.
        if (plan != nullptr) r = asf_repair_write(plan, testing_io::append_to_bytes, &out, nullptr, nullptr);
        asf_repair_close(plan);
        if (r == ASF_REPAIR_OK) {
            EXPECT_EQ(out, want);
            // Fewer than n calls means nothing was failed: with 40 calls, n = 41 ends the sweep. A
            // success with n or more calls goes on to the next n.
            if (io.calls() < n) break;
        } else {
            EXPECT_TRUE(r == ASF_REPAIR_IO_FAILED || r == ASF_REPAIR_MALFORMED || r == ASF_REPAIR_NOT_ASF ||
                        r == ASF_REPAIR_CHANGED)
                << r;
        }
    }
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        asfkit::test_fail_allocation_at(n);
        Bytes out;
        int r = failure_sweep::repair_in_memory(in, &report, &out);
        // Taken before the hook is set again, so that the count is this run's.
        long made = asfkit::test_allocation_count();
        asfkit::test_fail_allocation_at(0);
        if (r == ASF_REPAIR_OK) {
            EXPECT_EQ(out, want);
            if (made < n) break;
        } else {
            // No read fails in this sweep, so ASF_REPAIR_IO_FAILED is not accepted.
            EXPECT_TRUE(r == ASF_REPAIR_NO_MEMORY || r == ASF_REPAIR_MALFORMED) << r;
        }
    }
}

}  // namespace failure_sweep

#endif
