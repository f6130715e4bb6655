#include "engine/part_planning.h"

#include <mutex>
#include <optional>

#include "engine/part_worker.h"
#include "platform/trace.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/resume_check.h"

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

PlanResult PlanAndLaunchParts(Engine& engine, const PartPlanInput& input, PrepareDataContext* context) {
    const StartPlan& plan = *input.plan;
    // Planning, the resume check and the launch happen as one step that an abort of this start
    // excludes: once the start was given up, no record is filled and no worker begins.
    std::lock_guard<std::mutex> planning(engine.parts.planMutex);
    std::unique_lock<std::mutex> guard;
    if (context) guard = std::unique_lock<std::mutex>(context->launchMutex);
    if (context && context->abort.load()) {
        Trace("\nForce Abortion of PrepareData");
        return PlanResult::Aborted;
    }

    // Records retired by earlier starts whose threads have ended since go now, not at exit.
    engine.parts.FreeRetired();
    // Naming keeps the user's files off these names; should one be there anyway (the queue file
    // names a target, the user made a file later), the download stops short of touching it.
    if (std::optional<std::string> foreign =
            OwnFiles(plan.target, plan.originUrl).FirstForeignName()) {
        Trace("\nLeft alone, not this download's: %s", foreign->c_str());
        return PlanResult::ForeignFiles;
    }

    const int index = engine.progress.currentIndex.load();
    engine.queue.SetState(index, DownloadState::InProgress);
    engine.queue.SetResumable(index, 1);
    engine.queue.SetSize(index, static_cast<uint64_t>(input.size));

    const std::array<PartRange, kPartCount> ranges = SplitIntoParts(input.length);
    PartRecord* records[kPartCount];
    for (int i = 0; i < kPartCount; ++i) {
        records[i] = engine.parts.PrepareMultipart(i);
        records[i]->Reset(engine, input.plan, i, ranges[i].startload, ranges[i].endload,
                          plan.target + std::to_string(i), input.validator);
    }

    PartStatus partsStatus[kPartCount] = {};
    PartFiles parts;
    for (int i = 0; i < kPartCount; ++i) parts[i] = records[i]->AsPartFile();
    const ResumeVerdict isResume = ResumeCheck(plan.target, plan.originUrl, parts, input.size,
                                               partsStatus, ValidatorHash(input.validator));
    for (int i = 0; i < kPartCount; ++i) records[i]->bytesDone.store(parts[i].bytesDone);
    if (isResume != FullError && isResume != AlreadyCompleted) Trace("\nResuming Download");
    // Transferring from here (or done): the records now describe this download, not the one
    // before.
    engine.progress.phase.store(RunPhase::Transferring);
    if (isResume == AlreadyCompleted) return PlanResult::AlreadyCompleted;

    bool launch[kPartCount] = {};
    for (int i = 0; i < kPartCount; ++i) {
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

    // One gate per start; the first part to go decides whether the others ask at all.
    const auto gate = std::make_shared<PartGate>();
    bool leadChosen = false;
    for (int i = 0; i < kPartCount; ++i) {
        records[i]->bytesAtLaunch.store(records[i]->bytesDone.load());
        records[i]->fileSize = input.size;
        records[i]->SetGate(gate, launch[i] && !leadChosen);
        leadChosen = leadChosen || launch[i];
    }
    if (context) context->launched = true;
    for (int i = 0; i < kPartCount; ++i) {
        if (launch[i]) {
            PartRecord* record = records[i];
            engine.threads.Launch([record] { DownloadPart(record); });
        } else {
            records[i]->done.store(true);
        }
    }
    return PlanResult::Launched;
}

}  // namespace tolvane
