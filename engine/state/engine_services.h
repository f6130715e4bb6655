#pragma once
// What every download of one list shares: the queue and the host, how servers are reached, the
// scheduler, the one speed limit, checksums, headers, back-off, the connections, the threads and
// the change signal, and the steps the intake layer installs.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/state/connection_pool.h"
#include "engine/state/entry_header_store.h"
#include "engine/state/error_reasons.h"
#include "engine/state/event_hub.h"
#include "engine/state/guarded_string.h"
#include "engine/state/expected_digests.h"
#include "engine/state/scheduler_state.h"
#include "engine/state/server_access.h"
#include "engine/state/start_backoff.h"
#include "engine/state/start_plan.h"
#include "engine/state/whole_fetches.h"
#include "platform/change_signal.h"
#include "platform/settings.h"
#include "platform/speed_limit.h"
#include "platform/thread_set.h"
#include "platform/view_host.h"
#include "queue/download_queue.h"

namespace tolvane {

class DownloadLane;

struct EngineServices {
    EngineServices(DownloadQueue& queue, ViewHost& host, const Settings& settings);
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;

    DownloadQueue& queue;
    ViewHost& host;

    ServerAccess access;
    // Whether anything may start, the start asked for, how many downloads run at once, the
    // entries held back, and the scheduler's own run.
    Scheduler scheduler;

    // Answers whether the network is there; installed by the intake layer. None counts as there.
    std::function<bool()> checkNetwork;
    std::atomic<bool> networkAvailable{false};

    // Run by the monitor after a single-connection download ends well: looks for a redirect page
    // at the target and re-targets the entry. Installed by the intake layer; none means no step.
    std::function<void(DownloadLane&, const std::string& targetPath)> redirectStep;

    // Run by the probe when the server names the file (Content-Disposition, given whole): may
    // re-target the entry and return the plan for its new target; null keeps the plan. Installed
    // by the intake layer; none means no step.
    std::function<std::shared_ptr<const StartPlan>(DownloadLane&, const StartPlan&,
                                                   const std::string&)>
        nameStep;

    // Run by a start whose target a run of another URL holds (its lock names that URL): moves
    // the entry, still holding url, to the first free name numbered from base and
    // returns it; nothing leaves the entry as it is. Installed by the intake layer; none means
    // no step.
    std::function<std::optional<std::string>(DownloadLane&, EntryId entry, const std::string& url,
                                             const std::string& base)>
        freeNameStep;

    // The one limit every part and single connection of every download reads under.
    SpeedLimit speedLimit;
    // Checksums the finished file of a URL must match before it counts as completed.
    ExpectedDigests digests;
    // Headers handed over with URLs.
    EntryHeaderStore entryHeaders;
    // Fruitless starts per entry and the wait they impose on the scheduler's own starts.
    StartBackoff backoff;
    // The entries whose small file goes whole in one request, and so begins again at each start.
    WholeFetches wholeFetches;
    // Why each entry last ended in Error.
    ErrorReasons errorReasons;
    // The range connections open over every download.
    ConnectionPool connections;

    // Every thread the engine starts; joined before the records it may touch are freed.
    ThreadSet threads;
    // "Something changed" for the front end: raised by every engine thread, heard by the
    // controller's listener.
    ChangeSignal changed;
    // The list's one status line, whichever download (or the front end) wrote it last.
    GuardedString statusText{"Ready"};
    // What happens to entries, as values, for whoever subscribed.
    EventHub entryEvents;

    // The lanes downloads run in, the first one first; set up by the engine.
    std::array<DownloadLane*, kMaxDownloadsAtOnce> lanes{};
    // How many lanes run a download now (or start one, or finish one).
    int Running() const;
    // How many of them count against the downloads at once: one that only makes its file
    // durable counts no more.
    int RunningAtOnce() const;
    // Whether entry's download only finishes its file (see DownloadProgress::finishing).
    bool Finishing(EntryId entry) const;
};

}  // namespace tolvane
