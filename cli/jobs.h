// Commands over many files (check, repair) on several worker threads: the
// library keeps its state in each context and starts no threads of its own,
// so the tool runs one file per thread and hands each result, one at a
// time, to the code that prints it.
#ifndef ASFKIT_CLI_JOBS_H
#define ASFKIT_CLI_JOBS_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "args.h"

namespace cli {

// The processors this process may run on (at least 1).
int available_cores();

// -j N / --jobs N: 1 to 1024 workers, the cores by default. kExitOk, or
// the usage failure after saying so.
int parse_jobs(const Args &args, int &jobs);

// Runs work(i) for every i below count on up to jobs threads and hands each
// result to emit(i, result), one call at a time: in order of i (in_order,
// for the outputs whose lines are sorted), else as each finishes. A thread
// the system refuses leaves its share to the others.
template <typename Result>
void run_jobs(size_t count, int jobs, bool in_order, const std::function<Result(size_t)> &work,
              const std::function<void(size_t, Result &)> &emit) {
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::map<size_t, Result> waiting;  // finished ahead of their turn (in_order)
    size_t turn = 0;
    auto worker = [&]() {
        for (size_t i = next++; i < count; i = next++) {
            Result r = work(i);
            std::lock_guard<std::mutex> hold(lock);
            if (!in_order) {
                emit(i, r);
                continue;
            }
            if (i != turn) {
                waiting.emplace(i, std::move(r));
                continue;
            }
            emit(i, r);
            for (++turn; !waiting.empty() && waiting.begin()->first == turn; ++turn) {
                emit(turn, waiting.begin()->second);
                waiting.erase(waiting.begin());
            }
        }
    };
    std::vector<std::thread> threads;
    size_t wanted = jobs > 1 ? static_cast<size_t>(jobs) : 1;
    if (wanted > count) wanted = count;
    for (size_t t = 1; t < wanted; ++t) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error &) {
            break;
        }
    }
    worker();
    for (std::thread &t : threads) t.join();
}

}  // namespace cli

#endif
