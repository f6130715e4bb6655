#include "engine/scheduler.h"

#include <optional>

#include "engine/async_start.h"
#include "engine/digest_check.h"
#include "engine/force_close.h"
#include "engine/monitor.h"
#include "engine/server_probe.h"
#include "engine/single_download.h"
#include "engine/state/download_news.h"
#include "platform/http/status_text.h"
#include "platform/http/url.h"
#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tracking/own_files.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// Names a start tries when runs of other URLs hold the ones before.
constexpr int kNameAttempts = 8;

bool SchedulerShouldStart(Engine& engine) {
    const int allowed = engine.scheduler.DownloadsAtOnce();
    if (engine.scheduler.Stopped() || engine.RunningAtOnce() >= allowed) return false;
    std::string next;  // URL of the entry a start would choose
    const bool waiting = engine.queue.WithColumns([&](const DownloadQueue::Columns& c) {
        const int n = c.Count();
        if (n <= 0) return false;
        int running = 0;
        for (int i = 0; i < n; ++i) {
            if (c.stateList[i] == DownloadState::InProgress) {
                if (!engine.Finishing(c.idList[i]) && ++running >= allowed) return false;
                continue;
            }
            if (next.empty() &&
                (c.stateList[i] == DownloadState::Pending ||
                 c.stateList[i] == DownloadState::PartiallyCompleted) &&
                !engine.scheduler.Held(c.idList[i])) {
                next = c.urlList[i];
            }
        }
        return !next.empty();
    });
    // An entry whose last starts brought nothing waits out its back-off; the scheduler sleeps
    // until then or until it is woken, so a stop or the end of the program is seen at once.
    return waiting && engine.networkAvailable.load() && engine.backoff.Due(next);
}

// The entry the next start takes (the one the user started by itself, while it still waits;
// else the first waiting one, else the first in Error; none the user holds), as it was, marked
// in progress and made the lane's entry in the same step, so no command can take it away
// meanwhile.
std::optional<DownloadItem> TakeNextEntry(Engine& engine, DownloadLane& lane) {
    return engine.queue.WithColumns([&](DownloadQueue::Columns& c) -> std::optional<DownloadItem> {
        const int n = c.Count();
        int chosen = -1;
        // An entry the user started by itself goes first, while it still waits.
        if (const EntryId preferred = engine.scheduler.Preferred(); preferred.Valid()) {
            for (int i = 0; i < n && chosen < 0; ++i) {
                if (c.idList[i] == preferred && c.stateList[i] != DownloadState::InProgress &&
                    c.stateList[i] != DownloadState::Completed)
                    chosen = i;
            }
            if (chosen < 0) engine.scheduler.ClearPreferred(preferred);
        }
        for (int i = 0; i < n && chosen < 0; ++i) {
            if ((c.stateList[i] == DownloadState::Pending ||
                 c.stateList[i] == DownloadState::PartiallyCompleted) &&
                !engine.scheduler.Held(c.idList[i]))
                chosen = i;
        }
        for (int i = 0; i < n && chosen < 0; ++i) {
            if (c.stateList[i] == DownloadState::Error && !engine.scheduler.Held(c.idList[i]))
                chosen = i;
        }
        if (chosen < 0) return std::nullopt;
        DownloadItem item = c.Row(chosen);
        engine.scheduler.ClearPreferred(item.id);
        c.stateList[static_cast<size_t>(chosen)] = DownloadState::InProgress;
        lane.progress.currentEntry.store(item.id);
        return item;
    });
}

// A lane for the next start, marked busy for it; none while as many downloads run as may.
DownloadLane* ClaimLane(Engine& engine) {
    if (engine.RunningAtOnce() >= engine.scheduler.DownloadsAtOnce()) return nullptr;
    for (int i = 0; i < kMaxDownloadsAtOnce; ++i) {
        DownloadLane& lane = engine.Lane(i);
        bool expected = false;
        if (lane.progress.busy.compare_exchange_strong(expected, true)) {
            lane.progress.finishing.store(false);
            return &lane;
        }
    }
    return nullptr;
}

// A start taken by the scheduler: the lane it runs in, its entry as it was, and whether the user
// started that entry by itself.
struct TakenStart {
    DownloadLane* lane = nullptr;
    DownloadItem item;
    bool preferred = false;
};

// Claims a lane and takes the next entry into it; none (the lane let go again) when nothing
// can start.
std::optional<TakenStart> TakeStart(Engine& engine) {
    DownloadLane* lane = ClaimLane(engine);
    if (!lane) {
        Trace("\nReturn due to restart download");
        return std::nullopt;
    }
    if (engine.queue.Count() == 0) {
        lane->progress.busy.store(false);
        lane->NotifyChange();
        return std::nullopt;
    }
    lane->progress.currentEntry.store(EntryId{});
    // Before the entry shows in progress, so no snapshot draws it with the download before's parts.
    const RunPhase before = lane->progress.phase.exchange(RunPhase::Connecting);
    const EntryId wanted = engine.scheduler.Preferred();
    std::optional<DownloadItem> chosen = TakeNextEntry(engine, *lane);
    if (!chosen) {
        lane->progress.phase.store(before);
        lane->progress.busy.store(false);
        lane->NotifyChange();
        return std::nullopt;
    }
    const bool preferred = wanted.Valid() && chosen->id == wanted;
    lane->progress.startNumber.store(engine.NumberStart());
    return TakenStart{lane, std::move(*chosen), preferred};
}

// Runs a start taken by TakeStart to its launch or its end.
void RunStart(const TakenStart& taken);

// What the start's probe settled on, for a single connection to check its answer against.
ProbedFile Probed(DownloadLane& lane) {
    PrepareDataContext* context = lane.starts.CurrentPrepareData();
    if (!context) return ProbedFile{};
    return ProbedFile{context->probedSize.load(), context->probedValidator.Get(),
                      context->wholeBySize.load(), context->firstAnswer.Take()};
}

// A probe the server refused as too busy ends the start like parts refused so: the entry waits
// out the back-off (and the wait the server asked for), then the scheduler tries again.
bool ProbeFoundServerBusy(DownloadLane& lane, Download& download, const std::string& url,
                          DownloadState previous) {
    PrepareDataContext* context = lane.starts.CurrentPrepareData();
    if (!context || download.StopRequested()) return false;
    const int status = context->busyStatus.load();
    if (status == 0) return false;
    StartRefusal refusal;
    refusal.refused = true;
    refusal.why = http::StatusText(status);
    if (const int64_t wait = context->busyWait.load(); wait >= 0) {
        refusal.retryAfter = std::chrono::seconds(wait);
    }
    const std::chrono::milliseconds delay = lane.backoff.StartEnded(url, false, refusal);
    if (delay.count() > 0) {
        Trace("\nNext try in %lld s", static_cast<long long>((delay.count() + 999) / 1000));
    }
    download.End(lane, DownloadPhase::WaitingToRetry,
                 previous == DownloadState::PartiallyCompleted ? DownloadState::PartiallyCompleted
                                                               : DownloadState::Pending);
    return true;
}

// Whether a run of another URL holds or held the lock at target: its lock file names that URL.
bool LockOfAnotherUrl(const std::string& target, const std::string& url) {
    std::string origin;
    return ReadOriginUrl(LockPath(target), origin) == OriginStatus::Recorded && origin != url;
}

// Whether another URL's download finished at target while this one's was named.
bool TargetOfAnotherUrl(const std::string& target, const std::string& url) {
    std::string origin;
    return ReadOriginUrl(target, origin) == OriginStatus::Recorded && origin != url;
}

// Whether any file of url's download into target is on disk: such a download is resumed where
// it is, never moved.
bool AnyOwnFile(const std::string& target, const std::string& url) {
    const OwnFiles own(target, url);
    const std::string lock = LockPath(target);
    for (const std::string& path : TrackingSetPaths(target)) {
        if (path != lock && own.Of(path) == Standing::Own) return true;
    }
    return false;
}

// Takes the lock of the download into target for this start, and with it the name: when two
// URLs were named alike at the same moment, the run that finds the other's lock (or its finished
// file) moves its entry to the next free name and takes the lock there. Returns the target the
// lock was taken for; nothing (with the reason told) when the same download runs elsewhere or
// the lock cannot be made.
std::optional<std::string> TakeDownloadLock(DownloadLane& lane, EntryId entry, std::string target) {
    const std::string base = target;
    const std::string origin = lane.Plan()->originUrl;
    const std::string queued = lane.Plan()->queuedUrl;
    LockResult why = LockResult::Failed;
    int error = 0;
    bool another = false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::unique_ptr<DownloadLock> lock = DownloadLock::Take(target, origin, why, error);
        another = lock ? TargetOfAnotherUrl(target, origin)
                       : (why == LockResult::Busy || why == LockResult::Foreign) &&
                             LockOfAnotherUrl(target, origin);
        const bool movable = another && lane.freeNameStep && attempt + 1 < kNameAttempts &&
                             !AnyOwnFile(target, origin);
        const std::optional<std::string> moved =
            movable ? lane.freeNameStep(lane, entry, queued, base) : std::nullopt;
        if (lock && !moved) {
            // Nowhere else to go: the start goes on here, and the checks of its files decide.
            lane.HoldDownloadLock(std::move(lock));
            return target;
        }
        if (!moved) break;
        Trace("\nTaken by another download, named instead %s", moved->c_str());
        target = *moved;
    }
    lane.failure.Clear();
    // Another run of this very download, or one of another URL that could not be kept off.
    if (why == LockResult::Busy && another) why = LockResult::Foreign;
    switch (why) {
        case LockResult::Busy:
            lane.failure.Record(Failure{FailureKind::LockBusy, 0, 0, 0, target});
            break;
        case LockResult::Foreign:
            lane.failure.Record(Failure{FailureKind::LockForeign, 0, 0, 0, LockPath(target)});
            break;
        default:
            lane.failure.OnLocalFile(kCreateFailedText, LockPath(target), error);
            break;
    }
    Trace("\n%s", lane.failure.Reason().c_str());
    return std::nullopt;
}

void LaunchMonitor(DownloadLane& lane, Download& download) {
    DownloadLane* owner = &lane;
    download.watched.store(true);
    lane.threads.Launch([owner] { MonitorDownload(*owner); });
    // A stop that came after the wait but before the download was watched closed nothing: the
    // workers are running by now, so close them here. (Either the stop sees it watched or this
    // sees the stop.)
    if (download.StopRequested()) ForceCloseThreads(lane);
}

// Ends a single-connection download on the start's own thread: its transfer, then what the monitor
// does at the end. A stop reaches it as it reaches a watched download.
void FinishHere(DownloadLane& lane, Download& download) {
    download.watched.store(true);
    if (download.StopRequested()) ForceCloseThreads(lane);
    if (const std::shared_ptr<PartRecord> record = download.ranges.Share(0)) {
        DownloadSingle(record.get(), SingleRun::CallerThread);
    }
    lane.singlesOnStartThread.fetch_add(1);
    MonitorDownload(lane);
}

}  // namespace

bool NetworkAvailable(Engine& engine) {
    return !engine.checkNetwork || engine.checkNetwork();
}

void LaunchScheduler(Engine& engine) {
    if (engine.scheduler.Started()) return;
    Trace("\nStarting DetectDownload Thread");
    engine.scheduler.BeginRun();
    Engine* owner = &engine;
    engine.threads.Launch([owner] { RunScheduler(*owner); });
    engine.scheduler.MarkStarted();
}

namespace {

// Takes the next start and runs it on a thread of its own, so the starts of different downloads
// never wait for one another. Whether one was handed over.
bool HandStart(Engine& engine) {
    std::optional<TakenStart> start = TakeStart(engine);
    if (!start) return false;
    engine.threads.Launch([taken = std::move(*start)] { RunStart(taken); });
    return true;
}

}  // namespace

void RunScheduler(Engine& engine) {
    for (;;) {
        // Taken before the look, so a wake-up during the look is not slept through.
        const uint64_t seen = engine.scheduler.WakeGeneration();
        if (!engine.scheduler.Running()) break;
        bool handed = false;
        const bool preferred = engine.scheduler.Preferred().Valid();
        if (engine.scheduler.StartRequested() && preferred &&
            engine.RunningAtOnce() >= engine.scheduler.DownloadsAtOnce()) {
            // A row the user started by itself while every lane is busy (a start that is just
            // being given up, say) keeps its request: it goes as soon as a lane is free.
        } else if (engine.scheduler.StartRequested()) {
            // A stop cancels a restart asked for before it (Start clears the stop before asking);
            // a row the user started by itself goes even so.
            if (!engine.scheduler.Stopped() || preferred) handed = HandStart(engine);
            engine.scheduler.StartTaken();
        } else if (SchedulerShouldStart(engine)) {
            handed = HandStart(engine);
            engine.scheduler.StartTaken();
        }
        // Another lane may be free for the next waiting entry.
        if (handed) continue;
        // Asleep until a start is asked for, something changes, or an entry's back-off is over.
        if (std::optional<StartBackoff::Clock::time_point> due = engine.backoff.NextDue()) {
            engine.scheduler.SleepUntil(seen, *due);
        } else {
            engine.scheduler.Sleep(seen);
        }
    }
}

namespace {

void RunStart(const TakenStart& taken) {
    DownloadLane& lane = *taken.lane;
    const DownloadItem& chosen = taken.item;
    const EntryId entry = chosen.id;
    const std::shared_ptr<Download> download = lane.BeginDownload(entry);
    TellStateChanged(lane, entry, DownloadState::InProgress);
    lane.progress.graphScale.store(120.0);
    lane.progress.graphSamples.store(0);

    const std::string url = chosen.url;
    std::string target = chosen.target;
    // The URL is parsed here, once, for every request of this start.
    std::shared_ptr<const StartPlan> plan = lane.MakePlan(url, target);
    lane.SetPlan(plan);
    lane.progress.targetPath.Set(target);
    Trace("\nStart Downloading %s", url.c_str());

    const DownloadState previous = chosen.state;
    lane.NotifyChange();
    // A stop that came while this start was being chosen (of everything, unless the user started
    // this entry by itself, or of this entry alone): the start is given up before any request. (A
    // later stop asks this download to stop, which ends its waits.)
    if ((lane.scheduler.Stopped() && !taken.preferred) || lane.scheduler.Held(entry) ||
        download->StopRequested()) {
        download->End(lane, DownloadPhase::Stopped, previous);
        return;
    }

    // One run per download: another that holds its files is left alone, and nothing here asks
    // the server or touches a file.
    const std::optional<std::string> locked = TakeDownloadLock(lane, entry, target);
    if (!locked) {
        download->End(lane, DownloadPhase::Failed, DownloadState::Error);
        return;
    }
    if (*locked != target) {
        target = *locked;
        plan = lane.MakePlan(url, target);
        lane.SetPlan(plan);
        lane.progress.targetPath.Set(target);
    }

    PrepareResult result;
    ProbedFile probed;  // known only when this start's probe found it
    if (plan->parsed && !plan->request.server.empty() &&
        !lane.FetchesInParts(plan->request.serviceType)) {
        Trace("\nProceed to single download directly");
        lane.failure.Clear();
        if (TestConnectAsync(lane, plan) == ConnectionResult::Failed) {
            Trace("\nFailure connecting to URL (1)");
            if (!download->StopRequested()) lane.backoff.StartEnded(url, false);
            download->ReleaseLock();
            download->End(lane, DownloadPhase::Failed, DownloadState::Error);
            return;
        }
        result = PrepareResult::Single;
    } else {
        result = PrepareDataAsync(lane, plan);
        probed = Probed(lane);
        Trace("\nPrepare Data returns %d", static_cast<int>(result));
    }

    // Said again by every start: a file that grew goes in parts again.
    lane.wholeFetches.Set(url, result == PrepareResult::Single && probed.wholeBySize);
    bool here = false;
    switch (result) {
        case PrepareResult::Launched:
            lane.progress.mode.store(TransferMode::Parts);
            download->reloadBudget.store(10);
            download->SetPhase(DownloadPhase::Transferring);
            // The probe may have re-targeted the entry to the server's name.
            lane.progress.targetPath.Set(lane.Plan()->target);
            LaunchMonitor(lane, *download);
            break;
        case PrepareResult::AlreadyCompleted:
            Trace("\nAlready Completed");
            lane.backoff.StartEnded(url, true);
            lane.queue.SetDone(entry, lane.queue.Size(entry));
            // The file on disk answers for the checksum as a fetched one would.
            if (TargetMatchesDigest(lane, entry, url, lane.Plan()->target)) {
                download->End(lane, DownloadPhase::Completed, DownloadState::Completed);
            } else {
                // The check set the entry's state and said why.
                download->End(lane, DownloadPhase::Failed, std::nullopt);
            }
            break;
        case PrepareResult::Single:
            Trace("\nDoes not support multiple");
            // The probe may have re-targeted the entry to the server's name.
            plan = lane.Plan();
            // A file the probe's answer carries whole needs no worker and no monitor.
            here = WholeInFirstAnswer(probed);
            if (PrepareSingleDownload(lane, plan, probed,
                                      here ? SingleRun::CallerThread : SingleRun::OwnThread)) {
                Trace("\nStarting single thread download");
                lane.progress.mode.store(TransferMode::Single);
                download->reloadBudget.store(1);
                download->SetPhase(DownloadPhase::Transferring);
                lane.progress.targetPath.Set(plan->target);
                lane.progress.busy.store(true);
                if (here) {
                    FinishHere(lane, *download);
                } else {
                    LaunchMonitor(lane, *download);
                }
            } else {
                // A URL that cannot be parsed never will be: retrying it would spin forever.
                lane.backoff.StartEnded(url, false);
                download->End(lane, DownloadPhase::Failed, DownloadState::Error);
            }
            break;
        default:
            if (ProbeFoundServerBusy(lane, *download, url, previous)) break;
            // A stop gives the entry back its state; a refusal or a failed connection is an
            // error the scheduler does not retry on its own.
            if (!download->StopRequested()) {
                lane.backoff.StartEnded(url, false);
                // A refused certificate says why, as a failed local file does.
                const std::string reason = lane.failure.Reason();
                if (!reason.empty()) Trace("\n%s", reason.c_str());
            }
            if (download->StopRequested()) {
                download->End(lane, DownloadPhase::Stopped, previous);
            } else {
                download->End(lane, DownloadPhase::Failed, DownloadState::Error);
            }
            break;
    }
}

}  // namespace

void StartNextDownload(Engine& engine) {
    if (std::optional<TakenStart> start = TakeStart(engine)) RunStart(*start);
}

void StartDownloads(Engine& engine) {
    const std::unique_lock<std::mutex> guard = engine.scheduler.HoldList();
    engine.networkAvailable.store(NetworkAvailable(engine));
    // Cleared before the request, so the scheduler never takes this start for one asked before a
    // stop. The user's own Start does not wait out a back-off.
    engine.scheduler.ClearStop();
    if (engine.networkAvailable.load()) engine.scheduler.RequestStart();
}

void StopDownloads(Engine& engine) {
    const std::unique_lock<std::mutex> guard = engine.scheduler.HoldList();
    engine.scheduler.StopAll();
    for (int i = 0; i < kMaxDownloadsAtOnce; ++i) {
        DownloadLane& lane = engine.Lane(i);
        lane.Current()->RequestStop();
        AbortStart(lane);
        ForceCloseThreads(lane);
    }
    engine.SetStatusText("Download Stopped");
}

bool StopEntry(Engine& engine, EntryId entry) {
    const std::unique_lock<std::mutex> guard = engine.scheduler.HoldList();
    if (engine.queue.IndexOf(entry) < 0) return false;
    // Held first: a start that takes the entry after this sees it and gives up, and one that
    // took it before has made its download, which the stop below reaches.
    engine.scheduler.Hold(entry);
    engine.scheduler.ClearPreferred(entry);
    if (DownloadLane* lane = engine.LaneOf(entry)) {
        const std::shared_ptr<Download> download = lane->Current();
        // The download of the entry is asked to stop whatever its phase: a start not yet past
        // its look at the stop ends itself, a running one is closed here, while the lane still
        // runs it.
        if (download->Entry() == entry && !IsEnd(download->Phase())) {
            download->RequestStop();
            if (lane->Current() == download) {
                AbortStart(*lane);
                ForceCloseThreads(*lane);
            }
        }
    }
    engine.NotifyChange();
    return true;
}

bool StartEntry(Engine& engine, EntryId entry) {
    const std::unique_lock<std::mutex> guard = engine.scheduler.HoldList();
    if (engine.queue.IndexOf(entry) < 0) return false;
    engine.scheduler.LetGo(entry);
    engine.networkAvailable.store(NetworkAvailable(engine));
    engine.scheduler.Prefer(entry);
    if (engine.networkAvailable.load()) engine.scheduler.RequestStart();
    engine.NotifyChange();
    return true;
}

void ClearStopAll(Engine& engine) {
    engine.scheduler.ClearStop();
    engine.NotifyChange();
}

}  // namespace tolvane
