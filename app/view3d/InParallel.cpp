/*
 * Splits a job into numbered parts and runs them on the calling thread together with a pool of
 * workers that sleep between jobs. InParallel runs a single part inline and hands more to
 * WorkerPool::Run, which publishes the job under mutex_, wakes the workers and takes parts itself.
 * Threads claim part numbers from the atomic next_ and report what they finished under mutex_; Run
 * returns once every part is reported and no thread still holds the job.
 */
#include "InParallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class WorkerPool {
public:
    WorkerPool()
    {
        // One worker fewer than the hardware threads, since the caller works too. If the thread
        // count is unknown (0) or 1, there are no workers and the caller runs every part.
        const unsigned workers = std::max(1u, std::thread::hardware_concurrency()) - 1;
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
    }

    ~WorkerPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    void Run(unsigned parts, const std::function<void(unsigned)>& body)
    {
        // Held for the whole job, so a body must not call InParallel with several parts itself.
        std::lock_guard<std::mutex> caller(runMutex_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            body_ = &body;
            parts_ = parts;
            next_ = 0;
            finished_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        TakeParts();
        std::unique_lock<std::mutex> lock(mutex_);
        // Also wait for every thread that took this job to let go of it, so none can claim a
        // part of the next job with this job's body.
        done_.wait(lock, [&] { return finished_ == parts_ && active_ == 0; });
        body_ = nullptr;
    }

private:
    void Work()
    {
        unsigned long long seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
            }
            TakeParts();
        }
    }

    // Takes parts of the current job until none is left, then wakes the caller.
    void TakeParts()
    {
        const std::function<void(unsigned)>* body;
        unsigned parts;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A worker that wakes after the job has ended finds body_ null and goes back to
            // waiting.
            if (!body_) return;
            body = body_;
            parts = parts_;
            ++active_;
        }
        unsigned done = 0;
        for (unsigned part = next_++; part < parts; part = next_++) {
            (*body)(part);
            ++done;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ += done;
        --active_;
        if (finished_ == parts_ && active_ == 0) done_.notify_all();
    }

    std::vector<std::thread> threads_;
    std::mutex runMutex_, mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(unsigned)>* body_ = nullptr;
    unsigned parts_ = 0, finished_ = 0, active_ = 0; // active_: threads inside TakeParts
    std::atomic<unsigned> next_{0};
    unsigned long long generation_ = 0;
    bool stopping_ = false;
};

} // namespace

void InParallel(unsigned parts, const std::function<void(unsigned)>& body)
{
    if (parts <= 1) {
        if (parts == 1) body(0);
        return;
    }
    static WorkerPool pool;
    pool.Run(parts, body);
}
