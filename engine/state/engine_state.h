#pragma once
// The engine: its parts by job (how servers are reached, what the scheduler goes by, the running
// download's progress and failure, the connection records, the start's steps) and the services
// its threads share.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/state/download.h"
#include "engine/state/download_progress.h"
#include "engine/state/entry_header_store.h"
#include "engine/state/event_hub.h"
#include "engine/state/expected_digests.h"
#include "engine/state/failure_state.h"
#include "engine/state/scheduler_state.h"
#include "engine/state/server_access.h"
#include "engine/state/start_backoff.h"
#include "engine/state/start_contexts.h"
#include "engine/state/whole_fetches.h"
#include "platform/change_signal.h"
#include "platform/http/client.h"
#include "platform/settings.h"
#include "platform/speed_limit.h"
#include "platform/thread_set.h"
#include "platform/view_host.h"
#include "platform/wake_signal.h"
#include "queue/download_queue.h"
#include "tracking/download_lock.h"

namespace tolvane {

// The engine of one list: the queue it works through and its parts, each with one job. The list
// view owns one per process; tests make as many as they like. Thread entry points get a pointer
// to it.
struct Engine {
    Engine(DownloadQueue& queue, ViewHost& host, const Settings& settings);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    DownloadQueue& queue;
    ViewHost& host;

    ServerAccess access;
    // Whether anything may start, the start asked for, and the scheduler's own run.
    Scheduler scheduler;
    DownloadProgress progress;
    FailureState failure;
    StartContexts starts;

    // Answers whether the network is there; installed by the intake layer. None counts as there.
    std::function<bool()> checkNetwork;
    std::atomic<bool> networkAvailable{false};

    // Run by the monitor after a single-connection download ends well: looks for a redirect page
    // at the target and re-targets the entry. Installed by the intake layer; none means no step.
    std::function<void(Engine&, const std::string& targetPath)> redirectStep;

    // Run by the probe when the server names the file (Content-Disposition, given whole): may
    // re-target the entry and return the plan for its new target; null keeps the plan. Installed
    // by the intake layer; none means no step.
    std::function<std::shared_ptr<const StartPlan>(Engine&, const StartPlan&, const std::string&)>
        nameStep;

    // Run by a start whose target a run of another URL holds (its lock names that URL): moves
    // the entry, still holding url, to the first free name numbered from base and
    // returns it; nothing leaves the entry as it is. Installed by the intake layer; none means
    // no step.
    std::function<std::optional<std::string>(Engine&, EntryId entry, const std::string& url,
                                             const std::string& base)>
        freeNameStep;

    // The one limit every part and single connection reads under.
    SpeedLimit speedLimit;
    // Checksums the finished file of a URL must match before it counts as completed.
    ExpectedDigests digests;
    // Headers handed over with URLs, and the options every session of the current entry's start
    // is made with (its headers among them).
    EntryHeaderStore entryHeaders;
    http::ClientOptions SessionOptions() const;

    // The download being started or run (before the first start, an empty one). Threads of a
    // download hold their own share of it.
    std::shared_ptr<Download> Current() const;
    // Makes a new download of entry the current one; the one before stays alive for whoever
    // still holds it.
    std::shared_ptr<Download> BeginDownload(EntryId entry);
    // Held by a start while it plans parts and launches workers, so a start that was given up
    // and one that followed it never lay out the same files at the same time.
    std::mutex planning;

    // The current download's lock on its files.
    void HoldDownloadLock(std::unique_ptr<DownloadLock> lock);
    void ReleaseDownloadLock();

    // Fruitless starts per entry and the wait they impose on the scheduler's own starts.
    StartBackoff backoff;
    // The entries whose small file goes whole in one request, and so begins again at each start.
    WholeFetches wholeFetches;

    // Every thread the engine starts; joined before the records it may touch are freed.
    ThreadSet threads;

    // "Something changed" for the front end: raised by every engine thread, heard by the
    // controller's listener.
    ChangeSignal changed;
    // Raised when a part worker or a start's worker ends, so the thread waiting for it (the
    // monitor, the scheduler) goes on at once rather than at its next poll.
    WakeSignal workerEnded;
    // Tells the front end and the scheduler that something changed.
    void NotifyChange();
    // What happens to entries, as values, for whoever subscribed.
    EventHub entryEvents;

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

  private:
    mutable std::mutex currentMutex_;
    std::shared_ptr<Download> current_ = std::make_shared<Download>(EntryId{}, workerEnded);
};

}  // namespace tolvane
