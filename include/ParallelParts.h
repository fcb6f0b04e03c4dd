// Runs independent parts of a computation on the machine's cores. Each part writes only its own
// results, so what comes out is the same whatever the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace parallel_parts {

// At most this many threads when above 0 (a comparison with a one-thread run sets 1).
inline std::atomic<unsigned> threadLimit{0};

// Threads worth starting: the cores this process may run on, at most threadLimit.
inline unsigned Threads()
{
    unsigned cores = std::thread::hardware_concurrency();
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    cores = std::max(1u, cores);
    const unsigned limit = threadLimit;
    return limit > 0 ? std::min(cores, limit) : cores;
}

// Calls body(part) for parts 0 .. parts-1, on this thread and up to `threads` - 1 others, and
// returns when all are done. The first exception a part throws is rethrown here. Where no
// thread can be started, the parts run here.
inline void Run(size_t parts, const std::function<void(size_t)>& body, unsigned threads = Threads())
{
    if (parts == 0) return;
    std::atomic<size_t> next{0};
    auto take = [&] {
        for (size_t part = next++; part < parts; part = next++) body(part);
    };
    const size_t helpers = std::min<size_t>(parts, std::max(1u, threads)) - 1;
    std::vector<std::future<void>> running;
    running.reserve(helpers);
    for (size_t k = 0; k < helpers; ++k) {
        try {
            running.push_back(std::async(std::launch::async, take));
        } catch (const std::system_error&) {
            break; // no thread to be had: the rest run here
        }
    }
    std::exception_ptr failed;
    try {
        take();
    } catch (...) {
        failed = std::current_exception();
        next = parts; // the others stop at their next part
    }
    for (std::future<void>& f : running) {
        try {
            f.get();
        } catch (...) {
            if (!failed) failed = std::current_exception();
        }
    }
    if (failed) std::rethrow_exception(failed);
}

} // namespace parallel_parts
