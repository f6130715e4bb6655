#pragma once
// Lets a thread that checks something on a period sleep until another thread says it may have
// changed, instead of looking again only when the period is over. A waiter takes the generation
// before it looks, then waits for a newer one, so a notification between the look and the wait
// is never lost. Any number of threads may notify and wait.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tolvane {

class WakeSignal {
public:
    uint64_t Generation() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return generation_;
    }

    void Notify() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++generation_;
        }
        changed_.notify_all();
    }

    // Returns once the generation differs from seen.
    void Wait(uint64_t seen) const {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return generation_ != seen; });
    }

    // Returns once the generation differs from seen, or at deadline at the latest.
    void WaitUntil(uint64_t seen, std::chrono::steady_clock::time_point deadline) const {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return generation_ != seen; });
    }

    // Returns once the generation differs from seen, or after longest at the latest.
    void WaitFor(uint64_t seen, std::chrono::milliseconds longest) const {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, longest, [&] { return generation_ != seen; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    uint64_t generation_ = 0;
};

}  // namespace tolvane
