// A commit hook that fails the nth step it is asked about (0: none), and
// counts the steps it saw, so that a dry run tells how many there are.
#ifndef ASFKIT_TESTS_SUPPORT_STEP_FAILURE_H
#define ASFKIT_TESTS_SUPPORT_STEP_FAILURE_H

#include "asf/edit/edit_steps.h"

namespace testing_io {

struct StepFailure {
    long fail_at;
    long seen = 0;
};

inline int fail_nth_step(void *user, asfkit::EditStep) {
    auto *f = static_cast<StepFailure *>(user);
    return ++f->seen == f->fail_at ? 1 : 0;
}

}  // namespace testing_io

#endif
