#include "engine/state/download_lane.h"

#include <algorithm>

#include "engine/state/engine_state.h"
#include "platform/http/status_text.h"
#include "platform/http/url.h"

namespace tolvane {

DownloadLane::DownloadLane(EngineServices& s)
    : queue(s.queue),
      host(s.host),
      access(s.access),
      scheduler(s.scheduler),
      checkNetwork(s.checkNetwork),
      networkAvailable(s.networkAvailable),
      redirectStep(s.redirectStep),
      nameStep(s.nameStep),
      freeNameStep(s.freeNameStep),
      speedLimit(s.speedLimit),
      digests(s.digests),
      entryHeaders(s.entryHeaders),
      backoff(s.backoff),
      wholeFetches(s.wholeFetches),
      connections(s.connections),
      threads(s.threads),
      changed(s.changed),
      entryEvents(s.entryEvents),
      failure(s.errorReasons),
      services_(s) {
    connections.Wakes(workerEnded);
}

void DownloadLane::FailOnRefusal(int status) {
    const std::shared_ptr<const StartPlan> plan = Plan();
    Failure refused;
    // Only an entry a browser handed over carries its headers; a URL typed in never had cookies
    // to lose.
    refused.kind = plan && entryHeaders.Holds(plan->queuedUrl)
                       ? FailureKind::CredentialsRefusedBrowserHeaders
                       : FailureKind::CredentialsRefused;
    refused.httpStatus = status;
    failure.Record(refused);
}

void DownloadLane::SetErrorState(EntryId entry) {
    if (!entry.Valid()) return;
    failure.byEntry.Set(entry, failure.First());
    queue.SetState(entry, DownloadState::Error);
}

bool DownloadLane::FetchesInParts(int32_t serviceType) const {
    return serviceType == http::kServiceHttp ||
           (access.httpsEnabled && serviceType == http::kServiceHttps);
}

http::ClientOptions DownloadLane::SessionOptions() const {
    http::ClientOptions options;
    const std::shared_ptr<const StartPlan> plan = Plan();
    if (plan) options.entryHeaders = entryHeaders.For(plan->queuedUrl);
    return options;
}

void DownloadLane::HoldDownloadLock(std::unique_ptr<DownloadLock> lock) {
    Current()->HoldLock(std::move(lock));
}

void DownloadLane::ReleaseDownloadLock() {
    Current()->ReleaseLock();
}

std::shared_ptr<Download> DownloadLane::Current() const {
    std::lock_guard<std::mutex> guard(currentMutex_);
    return current_;
}

std::shared_ptr<Download> DownloadLane::BeginDownload(EntryId entry) {
    auto download = std::make_shared<Download>(entry, workerEnded);
    std::lock_guard<std::mutex> guard(currentMutex_);
    current_ = download;
    // Either the end of the program asks this one to stop, or it is seen here.
    if (scheduler.Closing()) {
        download->Break();
        download->RequestStop();
    }
    return download;
}

void DownloadLane::NotifyChange() {
    changed.Notify();
    scheduler.Wake();
}

std::shared_ptr<const StartPlan> DownloadLane::Plan() const {
    return Current()->Plan();
}

void DownloadLane::SetPlan(std::shared_ptr<const StartPlan> plan) {
    Current()->SetPlan(std::move(plan));
}

std::shared_ptr<const StartPlan> DownloadLane::MakePlan(const std::string& url,
                                                        const std::string& target) const {
    return MakeStartPlan(url, target, access.userName, access.password);
}

int DownloadLane::ConnectionShare() const {
    // The downloads that run, and those about to: waiting entries the scheduler will start
    // beside this one, up to how many may run at once. Counting them from the first start on
    // keeps the shares of downloads started together within the connections in all.
    const int allowed = scheduler.DownloadsAtOnce();
    int running = services_.Running();
    int waiting = 0;
    queue.WithColumns([&](const DownloadQueue::Columns& c) {
        int inProgress = 0;
        for (int i = 0; i < c.Count(); ++i) {
            const DownloadState state = c.stateList[static_cast<size_t>(i)];
            if (state == DownloadState::InProgress) {
                ++inProgress;
            } else if ((state == DownloadState::Pending ||
                        state == DownloadState::PartiallyCompleted) &&
                       !scheduler.Held(c.idList[static_cast<size_t>(i)])) {
                ++waiting;
            }
        }
        running = std::max(running, inProgress);
    });
    // A stopped queue starts nothing by itself, whatever waits.
    if (scheduler.Stopped()) waiting = 0;
    const int expected = std::max(running, std::min(allowed, running + waiting));
    // Downloads still to start come after every running one.
    const uint64_t mine = progress.startNumber.load();
    int rank = 0;
    for (const DownloadLane* lane : services_.lanes) {
        if (lane && lane != this && lane->progress.busy.load() &&
            lane->progress.startNumber.load() < mine)
            ++rank;
    }
    return tolvane::ConnectionShare(expected, rank);
}

RunningDownloadView DownloadLane::View() const {
    RunningDownloadView view;
    view.entry = progress.currentEntry.load();
    view.phase = progress.phase.load();
    view.singleConnection = progress.mode.load() == TransferMode::Single;
    view.rate = progress.rate.load();
    view.failReason = failure.Reason();
    if (progress.busy.load() && view.phase == RunPhase::Transferring) {
        const std::shared_ptr<Download> download = Current();
        view.ranges =
            download->ranges.Copy(view.singleConnection ? 1 : download->ranges.rangeCount.load());
        // A start that began meanwhile may be filling the slots anew.
        if (progress.phase.load() != RunPhase::Transferring) view.ranges.clear();
    }
    return view;
}

void DownloadLane::StoreSpeedGraph(int32_t seen, int32_t samples, std::optional<double> scale) {
    if (samples == seen) return;
    if (progress.graphSamples.compare_exchange_strong(seen, samples) && scale)
        progress.graphScale.store(*scale);
}

}  // namespace tolvane
