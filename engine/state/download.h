#pragma once
// One running entry: its plan, its ranges, the lock on its files, its reloads and how it ended.
// A start makes one; it lives as long as anything of the download still runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/state/download_phase.h"
#include "engine/state/download_ranges.h"
#include "engine/state/start_plan.h"
#include "platform/wake_signal.h"
#include "queue/download_queue.h"
#include "tracking/download_lock.h"

namespace tolvane {

class DownloadLane;

class Download : public std::enable_shared_from_this<Download> {
  public:
    // events hears the download's stop request, with its workers' ends.
    Download(EntryId entry, WakeSignal& events);
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    EntryId Entry() const { return entry_; }

    // The plan of the start being made or of the download running.
    std::shared_ptr<const StartPlan> Plan() const;
    void SetPlan(std::shared_ptr<const StartPlan> plan);

    // The lock on the download's files, held from its start to its end; letting go of it
    // removes the lock file.
    void HoldLock(std::unique_ptr<DownloadLock> lock);
    void ReleaseLock();

    DownloadPhase Phase() const { return phase_.load(); }
    void SetPhase(DownloadPhase phase) { phase_.store(phase); }
    // The entry's queue state when the download ended, once it has (none for an entry that
    // left the queue meanwhile and was given none).
    std::optional<DownloadState> Outcome() const;

    // The one way a start or a download ends: its lock goes, its entry takes state (none leaves
    // the queue as it is), the lane is free for the next start and the front end hears of it.
    void End(DownloadLane& lane, DownloadPhase phase, std::optional<DownloadState> state);

    // Asks the download to give up its start (a stop, the end of the program); whatever waits
    // on its events looks again at once.
    void RequestStop();
    bool StopRequested() const { return stopRequested_.load(); }

    // The program is ending: the download's transfers leave at their next look, as parts the
    // end broke rather than ones a forced close ended.
    void Break() { breaking_.store(true); }
    bool Breaking() const { return breaking_.load(); }

    // Its connections' records.
    DownloadRanges ranges;
    // Reloads left after a failed pass.
    std::atomic<int32_t> reloadBudget{0};
    // A monitor watches its ranges (or is about to), so a forced close has parts to close.
    std::atomic<bool> watched{false};

  private:
    const EntryId entry_;
    WakeSignal& events_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> breaking_{false};
    std::atomic<DownloadPhase> phase_{DownloadPhase::Probing};
    mutable std::mutex mutex_;  // guards plan_, lock_ and outcome_
    std::shared_ptr<const StartPlan> plan_;
    std::unique_ptr<DownloadLock> lock_;
    std::optional<DownloadState> outcome_;
};

}  // namespace tolvane
