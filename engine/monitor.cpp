#include "engine/monitor.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "engine/digest_check.h"
#include "engine/force_close.h"
#include "engine/range_balancer.h"
#include "engine/single_download.h"
#include "platform/clock.h"
#include "platform/http/status_text.h"
#include "platform/trace.h"
#include "tracking/finish_data_file.h"
#include "tracking/tracking_paths.h"
#include "tracking/own_files.h"

namespace tolvane {
namespace {

// Starts of a single connection in a row that may end before the file's end before the entry is
// an error.
constexpr int32_t kSingleTries = kNeverWholeTries;
constexpr const char* kCutShortText = "the connection ended before the file did";
// While bytes flow, the monitor looks at most this often (milliseconds).
constexpr uint32_t kFlowLookMs = 100;

// Whether any range holds more bytes than last says, the counts of the monitor's last look.
bool BytesSince(Download& download, const int64_t* last, int count) {
    for (int i = 0; i < count; ++i) {
        if (PartRecord* record = download.ranges.Slot(i)) {
            if (record->bytesDone.load() > last[i]) return true;
        }
    }
    return false;
}

DownloadOutcome Outcome(DownloadLane& lane, Download& download, int count) {
    if (lane.failure.raised.load()) return DownloadOutcome::FailCondition;
    DownloadOutcome outcome = DownloadOutcome::Completed;
    for (int i = 0; i < count; ++i) {
        PartRecord* record = download.ranges.Slot(i);
        if (!record) continue;
        const PartState status = record->status.load();
        if (status == PartState::Failed) return DownloadOutcome::PartFailed;
        if (status == PartState::Stopped) outcome = DownloadOutcome::Stopped;
    }
    return outcome;
}

DownloadState StateAfterInterruption(DownloadLane& lane, EntryId entry) {
    return lane.queue.Resumable(entry) == 1 ? DownloadState::PartiallyCompleted
                                              : DownloadState::Pending;
}

void ReportAndSetState(DownloadLane& lane, DownloadOutcome outcome) {
    const EntryId entry = lane.progress.currentEntry.load();
    switch (outcome) {
        case DownloadOutcome::Completed:
            Trace("\nDownload completed.");
            break;
        case DownloadOutcome::Stopped:
            Trace("\nDownload Stopped");
            if (entry.Valid() && lane.queue.Resumable(entry) != 1) {
                const bool whole = lane.wholeFetches.Of(lane.Plan()->queuedUrl);
                Trace("\n%s", whole ? kWholeAgainText : kCannotResumeText);
            }
            lane.queue.SetState(entry, StateAfterInterruption(lane, entry));
            break;
        case DownloadOutcome::FailCondition: {
            Trace("\nDownload Error : failCondition %d", lane.failure.raised.load() ? 1 : 0);
            // Parts still running would go on writing with nobody watching them.
            ForceCloseThreads(lane);
            lane.SetErrorState(entry);
            const std::string reason = lane.failure.Reason();
            if (!reason.empty()) Trace("\n%s", reason.c_str());
            break;
        }
        default:
            Trace("\nDownload Thread(s) Error");
            lane.queue.SetState(entry, StateAfterInterruption(lane, entry));
            break;
    }
}

// Whether the entry ended Completed.
bool Complete(DownloadLane& lane, Download& download, DownloadOutcome outcome, bool parts) {
    if (outcome != DownloadOutcome::Completed) return false;
    const EntryId entry = lane.progress.currentEntry.load();
    const std::shared_ptr<const StartPlan> plan = lane.Plan();
    // Checksums are expected for the URL as the user gave it; files carry it without user
    // information.
    const std::string& url = plan->queuedUrl;
    const std::string& origin = plan->originUrl;
    if (parts) {
        lane.progress.phase.store(RunPhase::Joining);
        int64_t sum = 0;
        int64_t fileSize = 0;
        RangeFiles ranges;
        const int count = download.ranges.rangeCount.load();
        for (int i = 0; i < count; ++i) {
            const PartRecord* record = download.ranges.Slot(i);
            if (!record) continue;
            ranges.push_back(record->AsPartFile());
            sum += record->bytesDone.load();
            fileSize = std::max(fileSize, record->endload.load() + 1);
        }
        lane.queue.SetDone(entry, static_cast<uint64_t>(sum));
        lane.NotifyChange();
        const std::string target = lane.progress.targetPath.Get();
        int error = 0;
        MergeResult merged = CheckDataFile(target, ranges, fileSize);
        // A mismatch keeps the data file and its set, so nothing marks it finished.
        if (merged == kMergeDone &&
            !TargetMatchesDigest(lane, entry, url, DataFilePath(target))) {
            return false;
        }
        if (merged == kMergeDone) merged = SettleDataFile(target, origin, fileSize, &error);
        if (merged == kMergeDone) {
            lane.queue.SetState(entry, DownloadState::Completed);
            return true;
        }
        // A failed finish keeps the data file, and the entry must not stay in progress. A range
        // found short is fetched again by the next start; anything else is the user's to see.
        if (merged == kMergePartShort) {
            lane.queue.SetState(entry, StateAfterInterruption(lane, entry));
        } else {
            lane.queue.SetState(entry, DownloadState::Error);
            const LocalFileStep step = merged == kMergeCannotCreateTarget ? kCreateFailedText
                                       : merged == kMergeCannotReadPart   ? kReadFailedText
                                                                          : kWriteFailedText;
            lane.failure.OnLocalFile(step, target, error);
            Trace("\n%s", FailureText(LocalFileFailure(step, target, error)).c_str());
        }
        return false;
    }
    // A file with a checksum to match waits beside the target until it does, so a wrong one is
    // never under the final name.
    PartRecord* record = download.ranges.Slot(0);
    if (record && lane.digests.For(url).has_value()) {
        if (!TargetMatchesDigest(lane, entry, url, record->partPath)) return false;
        if (const int error = PlaceSingleFile(*record)) {
            lane.queue.SetState(entry, DownloadState::Error);
            const Failure failure = LocalFileFailure(kWriteFailedText, record->plan->target, error);
            lane.failure.Record(failure);
            Trace("\n%s", FailureText(failure).c_str());
            return false;
        }
    }
    lane.queue.SetState(entry, DownloadState::Completed);
    return true;
}

// How a start without a byte left the server: a part that asked was refused (and none was
// served), and the wait the server asked for.
StartRefusal RefusalOf(const Download& download, bool gotBytes) {
    StartRefusal refusal;
    if (gotBytes) return refusal;
    for (int i = 0; i < kPartCount; ++i) {
        PartRecord* record = download.ranges.Slot(i);
        if (!record) continue;
        const int32_t code = record->httpCode.load();
        if (record->status.load() == PartState::Failed && code != 0 && !record->otherFile.load()) {
            refusal.refused = true;
            refusal.why = http::StatusText(code);
        }
        if (std::shared_ptr<PartGate> gate = record->Gate(); gate && !refusal.retryAfter) {
            refusal.retryAfter = gate->RetryAfter();
        }
    }
    return refusal;
}

// Whether an answer of this start came from another file than the one planned.
bool PartsFromAnotherFile(const Download& download, int count) {
    for (int i = 0; i < count; ++i) {
        PartRecord* record = download.ranges.Slot(i);
        if (record && record->otherFile.load()) return true;
    }
    return false;
}

// Whether any part received a byte in this start, before or after the monitor began.
bool BytesArrived(const Download& download, int count) {
    for (int i = 0; i < count; ++i) {
        PartRecord* record = download.ranges.Slot(i);
        if (record && record->bytesDone.load() > record->bytesAtLaunch.load()) return true;
    }
    return false;
}

// The phase a watched download ends in.
DownloadPhase EndPhase(DownloadOutcome outcome, bool completed) {
    if (completed) return DownloadPhase::Completed;
    switch (outcome) {
        case DownloadOutcome::Stopped:
            return DownloadPhase::Stopped;
        case DownloadOutcome::PartFailed:
            return DownloadPhase::WaitingToRetry;
        default:
            return DownloadPhase::Failed;
    }
}

void SecondPass(DownloadLane& lane, Download& download, bool gotBytes) {
    // A stop is never turned into a restart.
    if (download.StopRequested()) return;
    bool all503 = true;
    bool allNotSent = true;
    bool complete = false;
    const int count = download.ranges.rangeCount.load();
    for (int i = 0; i < count; ++i) {
        PartRecord* record = download.ranges.Slot(i);
        if (!record) continue;
        if (record->status.load() != PartState::Ok) {
            if (record->httpCode.load() != 503) all503 = false;
            if (!record->notSent.load()) allNotSent = false;
        }
    }
    if (!all503 && !allNotSent) return;
    for (int i = 0; i < count; ++i) {
        PartRecord* record = download.ranges.Slot(i);
        if (record && record->bytesDone.load() == record->Length()) complete = true;
    }
    if (!complete) return;
    Trace("\n2nd Pass Sequential Reload");
    if (!lane.failure.raised.load() && !download.Breaking()) {
        int32_t budget = download.reloadBudget.fetch_sub(1) - 1;
        if (budget > 0) {
            // A pass that brought nothing new is left to the scheduler's own start, which waits
            // out the entry's back-off; one that did goes again at once.
            if (gotBytes) lane.scheduler.RequestStart();
        } else {
            download.reloadBudget.store(0);
        }
    }
}

}  // namespace

void MonitorDownload(DownloadLane& lane) {
    Trace("\nWaiting for download to complete");
    // The download this monitor watches, kept for its end whatever starts meanwhile.
    const std::shared_ptr<Download> download = lane.Current();
    download->watched.store(true);

    const bool single = lane.progress.mode.load() == TransferMode::Single;
    // Cutting a slow range adds one, so the count is read again every round.
    auto rangeCount = [&] { return single ? 1 : download->ranges.rangeCount.load(); };
    RangeBalancer balancer(lane, *download);
    // Measured from what each part held when this start launched it, so bytes that came before
    // the first look arm the stall timer too.
    int64_t last[kMaxRanges] = {};
    for (int i = 0; i < rangeCount(); ++i) {
        if (PartRecord* record = download->ranges.Slot(i))
            last[i] = record->bytesAtLaunch.load();
    }
    lane.progress.rate.store(0.0);
    uint32_t rateStart = TickMs();
    int64_t accumulated = 0;
    uint32_t lastProgress = 0;


    bool allDone = false;
    for (;;) {
        // Taken before the look, so a block, a range's end, a stop or a free connection that
        // comes during it ends the sleep below at once.
        const uint64_t seen = lane.workerEnded.Generation();
        if (!single) balancer.Round();
        const int count = rangeCount();
        allDone = true;
        bool progress = false;
        for (int i = 0; i < count; ++i) {
            if (lane.scheduler.Closing()) return;
            PartRecord* record = download->ranges.Slot(i);
            if (!record) continue;
            if (!record->done.load()) {
                allDone = false;
                if (record->forceClosed.load()) {
                    record->status.store(PartState::Stopped);
                    record->done.store(true);
                }
            }
            const int64_t bytes = record->bytesDone.load();
            const uint32_t now = TickMs();
            if (bytes > last[i]) {
                progress = true;
                accumulated += bytes - last[i];
                last[i] = bytes;
                // 0 means "not armed", so a clock reading of 0 is nudged.
                lastProgress = now == 0 ? 1 : now;
            }
            if (lastProgress != 0 && static_cast<uint32_t>(now - lastProgress) > kStallMs) {
                Trace("\nThere is no data received from any threads for more than 15 seconds");
                for (int j = 0; j < count; ++j) {
                    if (PartRecord* part = download->ranges.Slot(j))
                        last[j] = part->bytesDone.load();
                }
                lastProgress = 0;
                Trace("\nFull Abort Initiated, Will Reload All Threads");
                ForceCloseThreads(lane);
            }
        }
        if (progress) {
            // The entry's own count follows the parts, whoever looks at the queue; last[] holds
            // each part's count as this round read it.
            int64_t done = 0;
            for (int i = 0; i < count; ++i) done += last[i];
            const EntryId entry = lane.progress.currentEntry.load();
            lane.queue.SetDone(entry, static_cast<uint64_t>(done));
            const uint32_t now = TickMs();
            const uint32_t elapsed = now - rateStart;
            if (elapsed > 3000) {
                lane.progress.rate.store(static_cast<double>(accumulated) * 0.9765625 / elapsed);
                rateStart = now;
                accumulated = 0;
                lane.progress.rateUpdated.store(true);
            }
            // Progress is the front end's news only; the scheduler has nothing to start.
            lane.changed.Notify();
        }
        if (allDone || lane.failure.raised.load()) break;
        // Asleep until something happens or a deadline is due: the stall rule's, and the
        // balancer's next cut while nothing flows. The rate is figured from the bytes a wake
        // brings, so it needs none of its own.
        std::optional<uint32_t> due;
        if (lastProgress != 0) due = lastProgress + kStallMs + 1;
        if (std::optional<uint32_t> cut = single ? std::nullopt : balancer.Due()) {
            if (!due || static_cast<int32_t>(*cut - *due) < 0) due = cut;
        }
        if (progress) {
            // While bytes flow, blocks wake nobody for a spell: one look then counts them all
            // (at every block the queue, the front end and the saver would hear of each).
            lane.HoldBlockNews();
            const uint32_t next = TickMs() + kFlowLookMs;
            if (!due || static_cast<int32_t>(next - *due) < 0) due = next;
        } else {
            // Quiet: the next block wakes the monitor. One that came between the counts above
            // and this is looked at now, or it would wait for a deadline.
            lane.TakeBlockNews();
            if (BytesSince(*download, last, count)) continue;
        }
        if (due) {
            const int32_t left = std::max<int32_t>(static_cast<int32_t>(*due - TickMs()), 0);
            lane.workerEnded.WaitUntil(
                seen, std::chrono::steady_clock::now() + std::chrono::milliseconds(left));
        } else {
            lane.workerEnded.Wait(seen);
        }
        lane.monitorWakes.fetch_add(1);
    }

    DownloadOutcome outcome = Outcome(lane, *download, rangeCount());
    const bool gotBytes = BytesArrived(*download, rangeCount());
    // A single connection that cannot resume begins at byte 0 every time, so its bytes say
    // nothing of progress: its starts count by whether they finished.
    const EntryId entry = lane.progress.currentEntry.load();
    const bool startsOver = single && (!entry.Valid() || lane.queue.Resumable(entry) != 1);
    const bool progressed = startsOver ? outcome == DownloadOutcome::Completed : gotBytes;
    // A start the user stopped says nothing about the server.
    if (progressed || !download->StopRequested()) {
        const std::string& url = lane.Plan()->queuedUrl;
        const StartRefusal refusal = single ? StartRefusal{false, std::nullopt, kCutShortText}
                                            : RefusalOf(*download, gotBytes);
        const std::chrono::milliseconds wait = lane.backoff.StartEnded(url, progressed, refusal);
        if (wait.count() > 0) {
            Trace("\nNext try in %lld s", static_cast<long long>((wait.count() + 999) / 1000));
        }
        if (startsOver && !progressed && outcome != DownloadOutcome::FailCondition &&
            lane.backoff.FruitlessStarts(url) >= kSingleTries) {
            lane.failure.Record(Failure{FailureKind::NeverWhole, 0, 0, 0, {}});
            outcome = DownloadOutcome::FailCondition;
        }
    }
    if (PartsFromAnotherFile(*download, rangeCount())) {
        Trace("\nRemote file changed. Creating a new download session.");
        if (!single) ForgetPartialDownload(lane.progress.targetPath.Get(), lane.Plan()->originUrl);
    }
    ReportAndSetState(lane, outcome);
    download->SetPhase(DownloadPhase::Finishing);
    const bool completed =
        Complete(lane, *download, outcome, lane.progress.mode.load() == TransferMode::Parts);

    lane.progress.phase.store(RunPhase::Transferring);
    lane.NotifyChange();
    if (lane.scheduler.Closing()) return;

    if (lane.progress.mode.load() == TransferMode::Parts &&
        outcome == DownloadOutcome::PartFailed) {
        SecondPass(lane, *download, gotBytes);
    }
    if (lane.progress.mode.load() == TransferMode::Single && completed && lane.redirectStep) {
        lane.redirectStep(lane, lane.progress.targetPath.Get());
    }

    // The download has ended: its files are free for the next run (a start of the scheduler's,
    // or another process's). The entry's state was set above.
    download->watched.store(false);
    download->End(lane, EndPhase(outcome, completed), std::nullopt);
}

}  // namespace tolvane
