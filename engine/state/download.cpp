/*
 * Keeps one download's plan, lock and outcome under mutex_, with the stop flag and phase stored
 * outside it. End lets the lock go, settles the queue entry's state, then publishes outcome and
 * phase before the end is told and the lane stops being busy.
 */
#include "engine/state/download.h"

#include "engine/state/download_lane.h"
#include "engine/state/download_news.h"

namespace tolvane {

// A phase not listed counts as an end, so a new running phase needs its own case.
bool IsEnd(DownloadPhase phase) {
    switch (phase) {
        case DownloadPhase::Probing:
        case DownloadPhase::Transferring:
        case DownloadPhase::Finishing:
            return false;
        default:
            return true;
    }
}

Download::Download(EntryId entry, WakeSignal& events)
    : ranges(*this), entry_(entry), events_(events) {}

void Download::RequestStop() {
    // Set before the notify, so a woken waiter finds it.
    stopRequested_.store(true);
    events_.Notify();
}

std::shared_ptr<const StartPlan> Download::Plan() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return plan_;
}

void Download::SetPlan(std::shared_ptr<const StartPlan> plan) {
    std::lock_guard<std::mutex> guard(mutex_);
    plan_ = std::move(plan);
}

void Download::HoldLock(std::unique_ptr<DownloadLock> lock) {
    std::lock_guard<std::mutex> guard(mutex_);
    lock_ = std::move(lock);
}

void Download::ReleaseLock() {
    // Outlives the guarded block, so the lock is destroyed after mutex_ is let go.
    std::unique_ptr<DownloadLock> released;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        released = std::move(lock_);
    }
}

std::optional<DownloadState> Download::Outcome() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return outcome_;
}

void Download::End(DownloadLane& lane, DownloadPhase phase, std::optional<DownloadState> state) {
    ReleaseLock();
    if (state) {
        if (*state == DownloadState::Error) {
            lane.SetErrorState(entry_);
        } else {
            lane.queue.SetState(entry_, *state);
        }
    }
    // The entry's state as the download leaves it, whoever set it.
    const std::optional<DownloadState> left =
        lane.queue.IndexOf(entry_) >= 0 ? std::optional(lane.queue.State(entry_)) : state;
    {
        // For an entry gone from the queue, this is the state passed in, possibly none.
        std::lock_guard<std::mutex> guard(mutex_);
        outcome_ = left;
    }
    // Stored after outcome_, so whoever sees an end phase finds the outcome set.
    phase_.store(phase);
    TellDownloadEnd(lane, *this, phase, left);
    lane.progress.busy.store(false);
    lane.NotifyChange();
    // One download fewer: the others' shares of the connections may have grown.
    lane.connections.WakeListeners();
}

}  // namespace tolvane
