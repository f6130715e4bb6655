#pragma once
// Whether the engine may start, is stopping or is closing: the flags every engine thread reads,
// and the wake the scheduler sleeps on between looks at the queue.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/wake_signal.h"

namespace tolvane {

struct RunState {
    // The user stopped everything: nothing starts by itself until the next Start.
    std::atomic<bool> stopAll{false};
    // The program is ending: nothing is retried or reported any more.
    std::atomic<bool> closing{false};
    std::atomic<bool> restartRequest{false};
    std::atomic<bool> schedulerRunning{true};
    std::atomic<bool> schedulerStarted{false};
    // Held by the user's Start and Stop, so one never runs into the middle of the other.
    std::mutex listLock;
    // What the scheduler sleeps on: raised by every request for a start, every change and the end
    // of its run.
    WakeSignal wake;

    // Asks the scheduler for a start (Start, Add, a reload) and wakes it.
    void RequestStart() {
        restartRequest.store(true);
        wake.Notify();
    }
    // Ends the scheduler's run; it leaves its wait at once.
    void StopScheduler() {
        schedulerRunning.store(false);
        restartRequest.store(false);
        wake.Notify();
    }
};

}  // namespace tolvane
