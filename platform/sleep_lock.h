/*
 * One atomic flag is the lock and a guard holds it for a scope; waiters are not queued, so
 * whichever tries first after a release gets it.
 */
#pragma once
// A try-lock whose waiters sleep between tries instead of spinning.

#include <atomic>
#include <chrono>
#include <thread>

namespace tolvane {

class SleepLock {
public:
    // exchange returns the old value: false means the lock was free and is now ours. Acquire pairs
    // with the release in Unlock, so the new holder sees what the last one wrote.
    bool TryLock() { return !held_.exchange(true, std::memory_order_acquire); }
    void Lock(int sleepMs) {
        while (!TryLock()) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
    void Unlock() { held_.store(false, std::memory_order_release); }
    bool IsHeld() const { return held_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> held_{false};
};

class SleepLockGuard {
public:
    SleepLockGuard(SleepLock& lock, int sleepMs) : lock_(lock) { lock_.Lock(sleepMs); }
    ~SleepLockGuard() { lock_.Unlock(); }
    SleepLockGuard(const SleepLockGuard&) = delete;
    SleepLockGuard& operator=(const SleepLockGuard&) = delete;

private:
    SleepLock& lock_;
};

}  // namespace tolvane
