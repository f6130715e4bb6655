#pragma once
// What the scheduler goes by: whether the user stopped everything, whether the program is
// closing, whether a start is asked for, whether its own thread runs, the lock the user's Start
// and Stop hold, and the wake it sleeps on between looks at the queue.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/wake_signal.h"
#include "queue/entry_id.h"

namespace tolvane {

// How many downloads one list may run at once, at most: the engine has this many lanes.
constexpr int kMaxDownloadsAtOnce = 5;

class Scheduler {
  public:
    using Clock = std::chrono::steady_clock;

    // Asks for a start (Start, Add, a reload) and wakes the scheduler.
    void RequestStart() {
        startRequested_.store(true);
        wake_.Notify();
    }
    bool StartRequested() const { return startRequested_.load(); }
    // The start asked for was made or given up.
    void StartTaken() { startRequested_.store(false); }

    // The user stopped everything: nothing starts by itself until the next Start.
    void StopAll() { stopped_.store(true); }
    // Takes back the user's stop (a Start, or a URL added to a stopped list).
    void ClearStop() { stopped_.store(false); }
    bool Stopped() const { return stopped_.load(); }

    // The program is ending: the scheduler's run ends, and nothing is retried or reported any more.
    void Close() {
        End();
        closing_.store(true);
    }
    bool Closing() const { return closing_.load(); }

    // Ends the scheduler's run; it leaves its wait at once.
    void End() {
        running_.store(false);
        startRequested_.store(false);
        wake_.Notify();
    }
    bool Running() const { return running_.load(); }
    // The thread is being launched: it runs until End.
    void BeginRun() { running_.store(true); }
    // Its thread was launched; it is launched only once.
    void MarkStarted() { started_.store(true); }
    bool Started() const { return started_.load(); }

    // How many downloads may run at once (at least 1).
    void SetDownloadsAtOnce(int count) {
        downloadsAtOnce_.store(count < 1 ? 1 : count);
        wake_.Notify();
    }
    int DownloadsAtOnce() const { return downloadsAtOnce_.load(); }

    // Entries the user paused one by one: no start takes them until they are let go. Kept for
    // this run only; the queue file knows nothing of them.
    void Hold(EntryId entry) {
        std::lock_guard<std::mutex> guard(heldMutex_);
        held_.insert(entry);
    }
    // Lets a held entry go; false when it was not held.
    bool LetGo(EntryId entry) {
        std::lock_guard<std::mutex> guard(heldMutex_);
        return held_.erase(entry) > 0;
    }
    bool Held(EntryId entry) const {
        std::lock_guard<std::mutex> guard(heldMutex_);
        return held_.count(entry) > 0;
    }
    // The entry the user started by itself: the next start takes it before any other, even
    // while everything else is stopped.
    void Prefer(EntryId entry) {
        std::lock_guard<std::mutex> guard(heldMutex_);
        preferred_ = entry;
    }
    EntryId Preferred() const {
        std::lock_guard<std::mutex> guard(heldMutex_);
        return preferred_;
    }
    // The preferred entry was taken (or is gone): the starts go back to queue order.
    void ClearPreferred(EntryId entry) {
        std::lock_guard<std::mutex> guard(heldMutex_);
        if (preferred_ == entry) preferred_ = EntryId{};
    }

    // Held by the user's Start and Stop, so one never runs into the middle of the other.
    std::unique_lock<std::mutex> HoldList() { return std::unique_lock<std::mutex>(listLock_); }

    // Raised by every request for a start, every change and the end of the run.
    void Wake() { wake_.Notify(); }
    // Taken before a look at the queue, so a wake-up during the look is not slept through.
    uint64_t WakeGeneration() const { return wake_.Generation(); }
    // Sleeps until a wake-up after seen.
    void Sleep(uint64_t seen) const { wake_.Wait(seen); }
    // Likewise, or until due at the latest.
    void SleepUntil(uint64_t seen, Clock::time_point due) const { wake_.WaitUntil(seen, due); }

  private:
    std::atomic<bool> stopped_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> startRequested_{false};
    std::atomic<bool> running_{true};
    std::atomic<bool> started_{false};
    std::atomic<int> downloadsAtOnce_{1};
    std::mutex listLock_;
    mutable std::mutex heldMutex_;
    std::set<EntryId> held_;
    EntryId preferred_{};
    WakeSignal wake_;
};

}  // namespace tolvane
