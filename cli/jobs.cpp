/*
 * Picks the worker count for the commands that take -j: the processors this process may use,
 * unless the option names a number.
 */
#include "jobs.h"

#include <sched.h>
#include <unistd.h>

#include "diagnostics.h"
#include "exit_codes.h"

namespace cli {

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A process pinned to 2 of 16 processors gets 2; the online count serves only when the mask
    // cannot be read.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

int parse_jobs(const Args &args, int &jobs) {
    jobs = available_cores();
    if (!args.has("jobs")) return kExitOk;
    int64_t n = 0;
    if (!parse_int(args.value("jobs"), 1, 1024, n))
        return fail(kExitUsage, "-j '%s': the number of workers must be 1 to 1024", args.value("jobs").c_str());
    jobs = static_cast<int>(n);
    return kExitOk;
}

}  // namespace cli
