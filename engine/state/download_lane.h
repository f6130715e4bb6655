#pragma once
// A lane runs one download at a time from its start to its end: its progress, its failure, the
// records of its start's steps, the current Download and the wake its threads raise. What every
// download shares it reaches through the list's EngineServices, under the same names.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/state/download.h"
#include "engine/state/download_progress.h"
#include "engine/state/engine_services.h"
#include "engine/state/failure_state.h"
#include "engine/state/running_download_view.h"
#include "engine/state/start_contexts.h"
#include "platform/http/client.h"
#include "platform/wake_signal.h"
#include "tracking/download_lock.h"

namespace tolvane {

class DownloadLane {
  public:
    explicit DownloadLane(EngineServices& services);
    DownloadLane(const DownloadLane&) = delete;
    DownloadLane& operator=(const DownloadLane&) = delete;
    virtual ~DownloadLane() = default;

    // Shared by every lane of the list (see EngineServices).
    DownloadQueue& queue;
    ViewHost& host;
    ServerAccess& access;
    Scheduler& scheduler;
    std::function<bool()>& checkNetwork;
    std::atomic<bool>& networkAvailable;
    std::function<void(DownloadLane&, const std::string&)>& redirectStep;
    std::function<std::shared_ptr<const StartPlan>(DownloadLane&, const StartPlan&,
                                                   const std::string&)>& nameStep;
    std::function<std::optional<std::string>(DownloadLane&, EntryId, const std::string&,
                                             const std::string&)>& freeNameStep;
    SpeedLimit& speedLimit;
    ExpectedDigests& digests;
    EntryHeaderStore& entryHeaders;
    StartBackoff& backoff;
    WholeFetches& wholeFetches;
    ConnectionPool& connections;
    ThreadSet& threads;
    ChangeSignal& changed;
    EventHub& entryEvents;

    // This lane's own.
    DownloadProgress progress;
    FailureState failure;
    StartContexts starts;
    // Raised when a part worker or a start's worker of this lane ends, or its download is asked
    // to stop, so the thread waiting for it (the monitor, the start) goes on at once.
    WakeSignal workerEnded;
    // Raised by a transfer of this lane at each block it writes; raises workerEnded only when the
    // monitor waits for the next block, so a burst of blocks wakes it once.
    void BlockWritten() {
        if (!blockNews_.exchange(true)) workerEnded.Notify();
    }
    // The monitor waits for the next block: the first one written after this wakes it.
    void TakeBlockNews() { blockNews_.store(false); }
    // The monitor looks again at a deadline of its own: blocks until then wake nobody.
    void HoldBlockNews() { blockNews_.store(true); }
    // How often this lane's monitors woke up, for the tests that show it idles.
    std::atomic<uint64_t> monitorWakes{0};
    // How many of this lane's downloads ended on their start's own thread (no worker, no monitor
    // thread), for the tests that show a small file costs no more.
    std::atomic<uint64_t> singlesOnStartThread{0};
    // Held by a start while it plans parts and launches workers, so a start that was given up
    // and one that followed it never lay out the same files at the same time.
    std::mutex planning;

    // The options every session of the current entry's start is made with (its headers among
    // them).
    http::ClientOptions SessionOptions() const;

    // The download being started or run in this lane (before the first start, an empty one).
    // Threads of a download hold their own share of it.
    std::shared_ptr<Download> Current() const;
    // Makes a new download of entry the lane's current one; the one before stays alive for
    // whoever still holds it.
    std::shared_ptr<Download> BeginDownload(EntryId entry);

    // The current download's lock on its files.
    void HoldDownloadLock(std::unique_ptr<DownloadLock> lock);
    void ReleaseDownloadLock();

    // Tells the front end and the scheduler that something changed.
    void NotifyChange();

    // The plan of the start being made or of the download running; each start sets its own.
    std::shared_ptr<const StartPlan> Plan() const;
    void SetPlan(std::shared_ptr<const StartPlan> plan);
    // A plan for url into target with the settings' credentials.
    std::shared_ptr<const StartPlan> MakePlan(const std::string& url,
                                              const std::string& target) const;

    // Whether a URL of this service type goes through the probe and the parts.
    bool FetchesInParts(int32_t serviceType) const;

    // The server refused the entry (401 or 403). Without headers from a browser for it (they
    // never survive a restart), the text says to send the download again from the browser.
    void FailOnRefusal(int status);
    // The entry goes to Error; its reason is kept for the front ends.
    void SetErrorState(EntryId entry);

    // How many ranges this lane's download may run at once now: its share of the connections
    // among the downloads that run or are about to.
    int ConnectionShare() const;

    // What the intake layer and the front ends ask of the lane, answered without reaching into
    // its parts.
    // Whether a start or a download runs in the lane.
    bool Busy() const { return progress.busy.load(); }
    // The entry being started or downloaded; none when nothing runs.
    EntryId CurrentEntry() const { return progress.currentEntry.load(); }
    // Which start of the engine's the lane's download is (0 before its first).
    uint64_t StartNumber() const { return progress.startNumber.load(); }
    // Bytes per second of the lane's download.
    double Rate() const { return progress.rate.load(); }
    // Whether a new rate was measured since the last call; the call takes the mark.
    bool TakeRateUpdate() { return progress.rateUpdated.exchange(false); }
    // The lane's download, with its ranges while it runs and transfers.
    RunningDownloadView View() const;

    // The status line, and the text it shows.
    std::string StatusText() const { return services_.statusText.Get(); }
    void SetStatusText(const std::string& text) { services_.statusText.Set(text); }

    // The speed graph's scale and how many samples it holds; each start resets both.
    double GraphScale() const { return progress.graphScale.load(); }
    int32_t GraphSamples() const { return progress.graphSamples.load(); }
    // Makes samples the graph's count, and scale (when given) its scale, unless a start reset
    // the graph since seen was read: the reset wins.
    void StoreSpeedGraph(int32_t seen, int32_t samples, std::optional<double> scale);

    // Shared by every lane: whether the network was there at the last look, why an entry
    // ended in Error (empty when it did not say), and whether https goes through the parts.
    bool NetworkMarkedAvailable() const { return networkAvailable.load(); }
    void MarkNetworkAvailable(bool available) { networkAvailable.store(available); }
    std::string ErrorReasonOf(EntryId entry) const { return failure.byEntry.Get(entry); }
    bool HttpsEnabled() const { return access.httpsEnabled; }

  private:
    EngineServices& services_;
    std::atomic<bool> blockNews_{false};
    mutable std::mutex currentMutex_;
    std::shared_ptr<Download> current_ = std::make_shared<Download>(EntryId{}, workerEnded);
};

}  // namespace tolvane
