#pragma once
// One writer at a time for the running download's data file. The file system lets only one write
// into a file at a time anyway, and writers queued in the kernel spin for their turn; ranges that
// wait here sleep instead, and a range that sees the turn taken can go on reading and write more
// at once when it comes.

#include <atomic>
#include <mutex>

namespace tolvane {

class WriteTurn {
  public:
    void lock() {
        mutex_.lock();
        taken_.store(true, std::memory_order_relaxed);
    }
    void unlock() {
        taken_.store(false, std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Whether another writer holds the turn now; a hint, which may be out of date at once.
    bool Taken() const { return taken_.load(std::memory_order_relaxed); }

  private:
    std::mutex mutex_;
    std::atomic<bool> taken_{false};
};

}  // namespace tolvane
