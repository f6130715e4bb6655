/*
 * Gives front ends one object over the queue, the download folder, the saver and the engine. Most
 * commands pass straight to free functions that work on the engine, while Snapshot copies the
 * state back out as values and re-arms the signal that asks for the next copy. Construction wires
 * the hooks into the engine, Open restores what was kept, and LaunchScheduler sets the scheduler
 * going. Shutdown destroys the engine but not the queue: from then on engine_ is null, and methods
 * that test it or read only the queue still answer, while the rest must not be called.
 */
#include "control/download_controller.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "control/display_text.h"
#include "engine/eighths_view.h"

#include "engine/scheduler.h"
#include "intake/disposition_name.h"
#include "intake/free_name_step.h"
#include "intake/network_check.h"
#include "intake/queue_file.h"
#include "intake/redirect_page.h"
#include "intake/url_adding.h"
#include "intake/user_settings.h"
#include "platform/trash.h"

namespace tolvane {

// Members are initialised in the order the class declares them, so queue_ and folder_ exist before
// the saver and the engine that are built on them. Only settings is moved out of options; its
// other fields are still read in the body.
DownloadController::DownloadController(ViewHost& host, ControllerOptions options)
    : host_(host),
      keepQueueFile_(options.keepQueueFile),
      assumeNetwork_(options.assumeNetwork),
      settings_(std::move(options.settings)),
      trashFolder_(options.trashFolder.empty() ? HomeTrashFolder() : options.trashFolder),
      folder_(options.programFolder.empty() ? GetAppDirectory() : options.programFolder,
              options.defaultDownloadFolder) {
    if (!options.downloadFolder.empty()) folder_.SetRoot(options.downloadFolder);
    // Made here but not started: the saver waits until Open has read the file back.
    if (keepQueueFile_) {
        saver_ = std::make_unique<QueueSaver>(queue_, folder_, QueueFilePath(folder_));
    }
    engine_ = std::make_unique<Engine>(queue_, host_, settings_);
    if (assumeNetwork_) {
        engine_->checkNetwork = [] { return true; };
    } else {
        // The hook holds a pointer to the host, not to the controller, so the host must outlive
        // the engine.
        ViewHost* view = &host_;
        engine_->checkNetwork = [view] { return IsNetworkAvailable(*view); };
    }
    engine_->redirectStep = MakeRedirectStep(folder_);
    engine_->nameStep = MakeNameStep();
    engine_->freeNameStep = MakeFreeNameStep();
    if (options.failuresToHost) {
        ViewHost* view = &host_;
        // The token is dropped because the subscription lasts as long as the engine. Other event
        // kinds are ignored, and a failure without text shows no message.
        engine_->entryEvents.Subscribe([view](const EntryEvent& event) {
            if (event.kind != EntryEventKind::Failed) return;
            if (const std::string text = FailureText(event.failure); !text.empty())
                view->ShowMessage(text);
        });
    }
}

DownloadController::~DownloadController() { Shutdown(); }

void DownloadController::Open() {
    engine_->MarkNetworkAvailable(NetworkAvailable(*engine_));
    if (keepQueueFile_) {
        // The limits go in before the queue, since restoring entries asks for a start and that
        // start should find the user's values. The saver comes last, so it cannot write out a
        // queue that is only partly read.
        engine_->speedLimit.SetBytesPerSecond(LoadSpeedLimit(folder_.AppDirectory()));
        engine_->scheduler.SetDownloadsAtOnce(LoadDownloadsAtOnce(folder_.AppDirectory()));
        RestoreQueue(*engine_, folder_);
        saver_->Start();
    }
}

// The tolvane:: prefix is needed here and in the methods below: inside a member the plain name
// would find the member itself and not the free function.
void DownloadController::LaunchScheduler() { tolvane::LaunchScheduler(*engine_); }

AddResult DownloadController::AddUrl(const std::string& url, const std::string& name) {
    return tolvane::AddUrl(*engine_, folder_, url, name);
}

bool DownloadController::AddUrlAndStart(const std::string& url) {
    return tolvane::AddUrlAndStart(*engine_, folder_, url, engine_->checkNetwork);
}

AddResult DownloadController::AddHandedOverUrl(const std::string& url, const HandOverAdd& add,
                                               std::string& why) {
    return tolvane::AddHandedOverUrl(*engine_, folder_, url, add, why);
}

void DownloadController::StartHandedOver() {
    tolvane::StartHandedOver(*engine_, engine_->checkNetwork);
}

bool DownloadController::WithdrawHandedOver(const std::string& url) {
    return tolvane::WithdrawHandedOver(*engine_, url);
}

void DownloadController::StartDownloads() { tolvane::StartDownloads(*engine_); }

void DownloadController::StopDownloads() { tolvane::StopDownloads(*engine_); }

bool DownloadController::StopEntry(EntryId entry) { return tolvane::StopEntry(*engine_, entry); }

bool DownloadController::StartEntry(EntryId entry) { return tolvane::StartEntry(*engine_, entry); }

bool DownloadController::IsEntryHeld(EntryId entry) const {
    return engine_ && engine_->scheduler.Held(entry);
}

void DownloadController::SetDownloadsAtOnce(int count) {
    if (!engine_) return;
    // Clamped before both uses, so the settings keep the number the scheduler runs with: 0 is
    // saved as 1.
    count = std::clamp(count, 1, kMaxDownloadsAtOnce);
    engine_->scheduler.SetDownloadsAtOnce(count);
    if (keepQueueFile_) SaveDownloadsAtOnce(folder_.AppDirectory(), count);
    engine_->changed.Notify();
}

int DownloadController::DownloadsAtOnce() const {
    return engine_ ? engine_->scheduler.DownloadsAtOnce() : 1;
}

void DownloadController::ClearStopAll() { tolvane::ClearStopAll(*engine_); }

void DownloadController::SetEntryHeaders(const http::EntryHeaders& headers) {
    engine_->entryHeaders.Set(headers);
}

// Answered from the queue alone, as are EntryAt and RowOf, so these still work after Shutdown.
EntryId DownloadController::FindUrl(const std::string& url) const { return queue_.FindUrlId(url); }

EntryId DownloadController::EntryAt(int row) const { return queue_.IdAt(row); }

int DownloadController::RowOf(EntryId entry) const { return queue_.IndexOf(entry); }

bool DownloadController::DeleteEntry(EntryId entry, FileFate fate) {
    return tolvane::DeleteEntry(*engine_, entry, {fate, trashFolder_});
}

bool DownloadController::MoveEntryUp(EntryId entry) { return tolvane::MoveEntryUp(*engine_, entry); }

bool DownloadController::MoveEntryDown(EntryId entry) { return tolvane::MoveEntryDown(*engine_, entry); }

bool DownloadController::ClearError(EntryId entry) { return tolvane::ClearError(*engine_, entry); }

bool DownloadController::RemoveAllItems(FileFate fate) {
    return tolvane::RemoveAllItems(*engine_, folder_, {fate, trashFolder_});
}

bool DownloadController::SaveEntryTo(EntryId entry, SaveToSource source) {
    return tolvane::SaveEntryTo(*engine_, entry, source);
}

void DownloadController::SetDownloadFolder(const std::string& folder) {
    folder_.SetRoot(folder);
    // The queue file names the download folder, so a new folder needs a write even when no entry
    // changed.
    if (saver_) saver_->FolderChanged();
}

std::string DownloadController::DownloadFolderPath() const { return folder_.GetDownloadFolder(); }

bool DownloadController::CanDeleteEntry(EntryId entry) const {
    return tolvane::CanDeleteEntry(*engine_, entry);
}

bool DownloadController::CanMoveEntries() const { return tolvane::CanMoveEntries(*engine_); }

bool DownloadController::CanRemoveAllItems() const { return tolvane::CanRemoveAllItems(*engine_); }

bool DownloadController::CanSaveTo(EntryId entry) const { return tolvane::CanSaveTo(*engine_, entry); }

bool DownloadController::CanClearError(EntryId entry) const {
    return tolvane::CanClearError(*engine_, entry);
}

bool DownloadController::SaveQueueNow() { return saver_ && saver_->SaveNow(); }

void DownloadController::Shutdown() {
    // A second call, such as the destructor's after an explicit Shutdown, must not reach the
    // engine that is gone.
    if (shutDown_) return;
    shutDown_ = true;
    engine_->scheduler.End();
    // The exit's write is the last: the saver writes nothing after it.
    if (saver_) saver_->Stop();
    if (keepQueueFile_) SaveQueueFile(QueueFilePath(folder_), queue_, folder_);
    // A question the monitor waits on must not hold up the joins below.
    host_.BeginShutdown();
    // Destroying the engine joins its threads while queue_, folder_ and saver_ still exist. The
    // null pointer left behind is what other methods test for.
    engine_.reset();
}

ViewSnapshot DownloadController::Snapshot() {
    if (!engine_) {
        // After shutdown a late paint still sees the rows, and nothing runs.
        ViewSnapshot rowsOnly;
        rowsOnly.rows = queue_.Snapshot();
        rowsOnly.stopAll = true;
        return rowsOnly;
    }
    Engine& engine = *engine_;
    // The signal is re-armed before anything is read. A change during the copying then notifies
    // again; re-arming at the end would lose it.
    engine.changed.Acknowledge();
    ViewSnapshot snapshot;
    snapshot.rows = queue_.Snapshot();
    for (DownloadItem& row : snapshot.rows) {
        if (row.state == DownloadState::Error)
            row.errorReason = engine.ErrorReasonOf(row.id);
    }
    // Looks in the copied rows and not in the live queue, so an index fits this snapshot even if
    // rows move meanwhile. -1 means the entry has no row.
    auto rowOf = [&](EntryId entry) {
        for (size_t i = 0; i < snapshot.rows.size(); ++i) {
            if (snapshot.rows[i].id == entry) return static_cast<int>(i);
        }
        return -1;
    };
    // Every running download in the order they started; the single-download fields describe the
    // first of them, or, while none runs, the one that started last.
    const std::vector<RunningDownloadView> views = engine.RunningDownloads();
    double totalRate = 0.0;
    for (const RunningDownloadView& view : views) {
        RunningDownload running;
        running.entry = view.entry;
        running.index = rowOf(running.entry);
        running.phase = view.phase;
        running.singleConnection = view.singleConnection;
        running.parts = running.singleConnection ? view.ranges : ByEighths(view.ranges);
        running.rateKBps = view.rate;
        totalRate += view.rate;
        snapshot.running.push_back(std::move(running));
    }
    const RunningDownloadView first = views.empty() ? engine.LastStarted().View() : views.front();
    snapshot.currentEntry = first.entry;
    snapshot.currentIndex = rowOf(snapshot.currentEntry);
    snapshot.downloadBusy = !views.empty();
    snapshot.downloadPhase = first.phase;
    snapshot.singleConnection = first.singleConnection;
    if (!snapshot.running.empty()) snapshot.parts = snapshot.running.front().parts;
    // The total of the running downloads, or the last one's rate when none runs: two at 300 and
    // 200 give 500.
    snapshot.rateKBps = views.empty() ? first.rate : totalRate;
    snapshot.speedLimit = engine.speedLimit.BytesPerSecond();
    snapshot.stopAll = engine.scheduler.Stopped();
    // A stop's "Download Stopped" must not outlast the next start.
    snapshot.statusText = StatusLine(engine.StatusText(), snapshot.stopAll);
    snapshot.failReason = first.failReason;
    snapshot.networkAvailable = engine.NetworkMarkedAvailable();
    snapshot.startPending = engine.scheduler.StartRequested();
    snapshot.graphScale = engine.GraphScale();
    snapshot.graphSamples = engine.GraphSamples();
    // Walks the copied rows, so held follows row order and names no entry that has left the list.
    for (const DownloadItem& row : snapshot.rows) {
        if (engine.scheduler.Held(row.id)) snapshot.held.push_back(row.id);
    }
    snapshot.downloadsAtOnce = engine.scheduler.DownloadsAtOnce();
    return snapshot;
}

void DownloadController::SetChangeListener(std::function<void()> listener) {
    engine_->changed.SetListener(std::move(listener));
}

// Sums the busy lanes into one sample, moves the history on by it, and hands count and scale back
// to the engine. rateHistory_ has no lock, so calls must stay on one thread.
DownloadController::SpeedGraphView DownloadController::PushSpeedSample() {
    Engine& engine = *engine_;
    GraphSample sample;
    // The graph draws every running download's rate together.
    for (int i = 0; i < kMaxDownloadsAtOnce; ++i) {
        // The loop covers the highest number of lanes and not the current setting, so a download
        // still running after the setting was lowered counts too.
        DownloadLane& lane = engine.Lane(i);
        if (!lane.Busy()) continue;
        sample.busy = true;
        // The mark of a new rate is the lane's; only a busy sample takes it.
        if (lane.TakeRateUpdate()) sample.rateUpdated = true;
        sample.rateKBps += lane.Rate();
    }
    if (!sample.busy) sample.rateKBps = engine.Rate();
    int32_t samples = engine.GraphSamples();
    double scale = engine.GraphScale();
    // The count as first read, handed to StoreSpeedGraph so that it can tell whether a reset came
    // in between.
    const int32_t seen = samples;
    const bool fitted = AdvanceSpeedGraph(rateHistory_, sample, samples, scale);
    // A start may reset both meanwhile from the scheduler thread; its reset wins.
    engine.StoreSpeedGraph(seen, samples, fitted ? std::optional<double>(scale) : std::nullopt);
    // The scale is read again from the engine, because after a reset the local one is out of date.
    return {rateHistory_, engine.GraphScale()};
}

void DownloadController::SetStatusText(const std::string& text) {
    engine_->SetStatusText(text);
}

void DownloadController::SetSpeedLimit(int64_t bytesPerSecond) {
    if (!engine_) return;
    engine_->speedLimit.SetBytesPerSecond(bytesPerSecond);
    if (keepQueueFile_) SaveSpeedLimit(folder_.AppDirectory(), bytesPerSecond);
    engine_->changed.Notify();
}

int64_t DownloadController::SpeedLimit() const {
    return engine_ ? engine_->speedLimit.BytesPerSecond() : 0;
}

// Filed under the URL without looking for an entry, so it may be given before the URL is added.
void DownloadController::ExpectChecksum(const std::string& url, const Digest& digest) {
    engine_->digests.Give(url, digest);
}

bool DownloadController::CanVerifyChecksum(EntryId entry) const {
    std::optional<DownloadItem> item = queue_.Row(entry);
    return item && item->state == DownloadState::Completed;
}

std::optional<std::string> DownloadController::CompletedTarget(EntryId entry) const {
    std::optional<DownloadItem> item = queue_.Row(entry);
    if (!item || item->state != DownloadState::Completed) return std::nullopt;
    return item->target;
}

ChecksumCheck DownloadController::VerifyChecksum(EntryId entry, const std::string& input) const {
    std::optional<DownloadItem> item = queue_.Row(entry);
    if (!item || item->state != DownloadState::Completed)
        return {ChecksumVerdict::kNotChecked, "Not completed"};
    // Checks the file on the calling thread, which can take long for a large one; CompletedTarget
    // gives the path for a check elsewhere.
    return CheckFileChecksum(input, item->target);
}

DownloadController::EventToken DownloadController::Subscribe(
    std::function<void(const EntryEvent&)> listener) {
    return engine_ ? engine_->entryEvents.Subscribe(std::move(listener)) : 0;
}

void DownloadController::Unsubscribe(EventToken token) {
    if (engine_) engine_->entryEvents.Unsubscribe(token);
}

int DownloadController::FruitlessStarts(EntryId entry) const {
    std::optional<DownloadItem> item = queue_.Row(entry);
    // The back-off counts by URL, so the id is first turned into its row; an entry that is gone
    // gives 0.
    return item ? engine_->backoff.FruitlessStarts(item->url) : 0;
}

std::optional<DownloadController::NextTry> DownloadController::NextTryOf(EntryId entry) const {
    std::optional<DownloadItem> item = queue_.Row(entry);
    if (!item) return std::nullopt;
    std::optional<StartBackoff::Wait> wait = engine_->backoff.Waiting(item->url);
    if (!wait) return std::nullopt;
    // Rounded up, so 2.3 s reads 3. A wait that has just run out would give 0 or less, and max
    // turns that into 1.
    const auto left = std::chrono::ceil<std::chrono::seconds>(wait->notBefore -
                                                              StartBackoff::Clock::now());
    return NextTry{std::max<int64_t>(1, left.count()), wait->why};
}

bool DownloadController::FetchedWhole(EntryId entry) const {
    std::optional<DownloadItem> item = queue_.Row(entry);
    return item && engine_->wholeFetches.Of(item->url);
}

}  // namespace tolvane
