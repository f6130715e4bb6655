#include "engine/part_planning.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <optional>

#include "engine/part_worker.h"
#include "engine/range_balancer.h"
#include "platform/trace.h"
#include "tracking/data_space.h"
#include "tracking/data_file.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/resume_check.h"
#include "tracking/tracking_paths.h"

namespace tolvane {

std::array<PartRange, kPartCount> SplitIntoParts(int64_t length) {
    std::array<PartRange, kPartCount> parts{};
    const int64_t partSize = length / kPartCount;
    int64_t position = 0;
    for (int i = 0; i < kPartCount; ++i) {
        parts[i].startload = position;
        parts[i].endload = (i < kPartCount - 1) ? position + partSize - 1 : length - 1;
        position += partSize;
    }
    return parts;
}

namespace {

// A start that never fetched a byte leaves nothing behind: the file information it wrote and
// the empty data file go.
void ForgetUnstartedSet(const StartPlan& plan, const RangeFiles& ranges) {
    for (const PartFile& range : ranges) {
        if (range.bytesDone > 0) return;
    }
    const std::string dataPath = DataFilePath(plan.target);
    if (GetFileLength(dataPath) == 0 && OwnFiles(plan.target, plan.originUrl).Of(dataPath) == Standing::Own) {
        unlink(dataPath.c_str());
    }
    ForgetPartialDownload(plan.target, plan.originUrl);
}

}  // namespace

PlanResult PlanAndLaunchParts(DownloadLane& lane, const PartPlanInput& input, PrepareDataContext* context) {
    const StartPlan& plan = *input.plan;
    // Planning, the resume check and the launch happen as one step that an abort of this start
    // excludes: once the start was given up, no record is filled and no worker begins.
    std::lock_guard<std::mutex> planning(lane.planning);
    std::unique_lock<std::mutex> guard;
    if (context) guard = std::unique_lock<std::mutex>(context->launchMutex);
    if (context && context->abort.load()) {
        Trace("\nForce Abortion of PrepareData");
        return PlanResult::Aborted;
    }

    // Naming keeps the user's files off these names; should one be there anyway (the queue file
    // names a target, the user made a file later), the download stops short of touching it.
    if (std::optional<std::string> foreign =
            OwnFiles(plan.target, plan.originUrl).FirstForeignName()) {
        Trace("\nLeft alone, not this download's: %s", foreign->c_str());
        return PlanResult::ForeignFiles;
    }

    const EntryId entry = lane.progress.currentEntry.load();
    lane.queue.SetState(entry, DownloadState::InProgress);
    lane.queue.SetResumable(entry, 1);
    lane.queue.SetSize(entry, static_cast<uint64_t>(input.size));

    const std::array<PartRange, kPartCount> planned = SplitIntoParts(input.length);
    RangeFiles ranges;
    for (int i = 0; i < kPartCount; ++i) {
        ranges.push_back(PartFile{planned[i].startload, planned[i].endload,
                                  PartDataPath(plan.target, i), 0});
    }
    std::vector<PartStatus> partsStatus;
    const ResumeVerdict isResume = ResumeRanges(plan.target, plan.originUrl, ranges, input.size,
                                                partsStatus, ValidatorHash(input.validator));
    if (isResume != FullError && isResume != AlreadyCompleted) Trace("\nResuming Download");
    const int count = static_cast<int>(ranges.size());
    // A resumed set may have needed a number past its stored count for a stretch no line
    // covered: the count names it before any line is written there.
    if (count > kPartCount) {
        const std::optional<FileInfoRecord> info = ReadFileInfoHeader(FileInfoPath(plan.target));
        if (info && StoredRangeCount(*info) < count) WriteRangeCount(FileInfoPath(plan.target), count);
    }
    if (isResume != AlreadyCompleted) {
        // The disk must hold the whole file before a byte of it is fetched.
        std::string reason;
        int error = 0;
        const ReserveResult room =
            ReserveDataFile(plan.target, plan.originUrl, input.size, reason, error);
        if (room != ReserveResult::Reserved) {
            if (room == ReserveResult::NoSpace) {
                lane.failure.OnDiskSpace(reason);
                ForgetUnstartedSet(plan, ranges);
            } else {
                lane.failure.OnLocalFile(
                    room == ReserveResult::CannotMake ? kCreateFailedText : kWriteFailedText,
                    DataFilePath(plan.target), error);
                ForgetUnstartedSet(plan, ranges);
            }
            return PlanResult::NoRoom;
        }
    }
    const std::shared_ptr<Download> download = lane.Current();
    std::vector<std::shared_ptr<PartRecord>> records(static_cast<size_t>(count));
    for (int i = 0; i < kMaxRanges; ++i) {
        // Slots past this download's ranges hold nothing of it.
        const bool used = i < count && !ranges[i].path.empty();
        PartRecord* record = download->ranges.PrepareMultipart(i, used);
        if (!used) continue;
        records[i] = download->ranges.Share(i);
        record->Reset(lane, input.plan, i, ranges[i].startload, ranges[i].endload,
                      ranges[i].path, input.validator);
        record->bytesDone.store(ranges[i].bytesDone);
    }
    download->ranges.rangeCount.store(count);
    // Transferring from here (or done): the records now describe this download, not the one
    // before.
    lane.progress.phase.store(RunPhase::Transferring);
    if (isResume == AlreadyCompleted) return PlanResult::AlreadyCompleted;

    std::vector<bool> launch(static_cast<size_t>(count), false);
    for (int i = 0; i < count; ++i) {
        if (!records[i]) continue;
        switch (isResume) {
            case FullError:
                launch[i] = true;
                break;
            case Resume:
                launch[i] = partsStatus[i] != PartCompleted;
                break;
            case PartialError:
                launch[i] = partsStatus[i] == PartResumable || partsStatus[i] == PartUnverified;
                break;
            default:  // AllPartsCompleted
                launch[i] = false;
                break;
        }
    }

    // The probe's answer carries the first range's opening bytes: that range begins with them
    // rather than asking for them again.
    if (input.firstAnswer && input.firstAnswer->request && count > 0 && records[0] && launch[0] &&
        records[0]->startload.load() == 0 && records[0]->bytesDone.load() == 0) {
        FirstAnswer head = std::exchange(*input.firstAnswer, FirstAnswer{});
        head.bytes = std::min(head.bytes, records[0]->Length());
        records[0]->firstAnswer.Put(std::move(head));
    }

    // One gate per start: every range asks at once, and a refusal keeps the later ones from it.
    const auto gate = std::make_shared<PartGate>();
    for (int i = 0; i < count; ++i) {
        PartRecord* record = records[i].get();
        if (!record) continue;
        record->bytesAtLaunch.store(record->bytesDone.load());
        record->fileSize = input.size;
        record->SetGate(gate);
    }
    if (context) context->launched = true;
    // Never more than the download's share of connections: ranges past them wait for the
    // monitor to start them.
    const int share = lane.ConnectionShare();
    int running = 0;
    for (int i = 0; i < count; ++i) {
        if (!records[i]) continue;
        if (!launch[i]) {
            records[i]->done.store(true);
        } else if (running < share && LaunchRange(lane, records[i])) {
            ++running;
        }
    }
    return PlanResult::Launched;
}

}  // namespace tolvane
