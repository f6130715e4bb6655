#include "engine/state/download_news.h"

#include "engine/state/download_lane.h"

namespace tolvane {
namespace {

EntryEvent EventOf(EntryEventKind kind, EntryId entry, const std::string& url) {
    EntryEvent event;
    event.kind = kind;
    event.entry = entry;
    event.url = url;
    return event;
}

std::string UrlOf(const DownloadLane& lane, EntryId entry, const StartPlan* plan) {
    if (std::optional<DownloadItem> row = lane.queue.Row(entry)) return row->url;
    return plan ? plan->queuedUrl : std::string();
}

}  // namespace

void TellAdded(DownloadLane& lane, EntryId entry, const std::string& url) {
    EntryEvent event = EventOf(EntryEventKind::Added, entry, url);
    event.state = DownloadState::Pending;
    lane.entryEvents.Publish(event);
}

void TellStateChanged(DownloadLane& lane, EntryId entry, DownloadState state) {
    EntryEvent event = EventOf(EntryEventKind::StateChanged, entry, UrlOf(lane, entry, nullptr));
    event.state = state;
    lane.entryEvents.Publish(event);
}

void TellDownloadEnd(DownloadLane& lane, const Download& download, DownloadPhase phase,
                     std::optional<DownloadState> left) {
    const EntryId entry = download.Entry();
    if (!entry.Valid()) return;
    const std::shared_ptr<const StartPlan> plan = download.Plan();
    const std::string url = UrlOf(lane, entry, plan.get());
    // An entry stopped while still in Error from before failed nothing now.
    if (phase == DownloadPhase::Failed && left == DownloadState::Error) {
        EntryEvent failed = EventOf(EntryEventKind::Failed, entry, url);
        failed.state = DownloadState::Error;
        failed.failure = lane.failure.First();
        if (failed.failure.kind == FailureKind::None) failed.failure.kind = FailureKind::ConnectionFailed;
        lane.entryEvents.Publish(failed);
    }
    if (left) {
        EntryEvent changed = EventOf(EntryEventKind::StateChanged, entry, url);
        changed.state = *left;
        lane.entryEvents.Publish(changed);
    }
    // Only a download that ends to be tried again waits; a stop says nothing of the server.
    const bool waits = left == DownloadState::Pending || left == DownloadState::PartiallyCompleted;
    if (phase == DownloadPhase::WaitingToRetry && waits) {
        const std::string& backoffUrl = plan ? plan->queuedUrl : url;
        if (std::optional<StartBackoff::Record> last = lane.backoff.Last(backoffUrl)) {
            EntryEvent retry = EventOf(EntryEventKind::RetryScheduled, entry, url);
            retry.state = *left;
            retry.retryAt = last->wait.notBefore;
            retry.retryWhy = last->wait.why;
            retry.fruitlessStarts = last->fruitlessStarts;
            lane.entryEvents.Publish(retry);
        }
    }
    EntryEvent finished = EventOf(EntryEventKind::Finished, entry, url);
    finished.phase = phase;
    if (left) finished.state = *left;
    lane.entryEvents.Publish(finished);
}

}  // namespace tolvane
