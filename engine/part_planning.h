#pragma once
// Splitting a file into eight ranges, setting up the part records, asking the resume check what
// can be kept, and launching the workers.

#include <array>
#include <cstdint>
#include <string>

#include <memory>
#include "engine/state/engine_state.h"

namespace tolvane {

struct PartRange {
    int64_t startload;
    int64_t endload;
};

// Eight ranges of a file of length bytes: seven of length / 8, the last takes the rest.
std::array<PartRange, kPartCount> SplitIntoParts(int64_t length);

struct PartPlanInput {
    std::shared_ptr<const StartPlan> plan;
    int64_t length;  // Content-Length, the length that is split
    int64_t size;    // the probed size, recorded for the entry and the resume check
    std::string validator;  // strong ETag or Last-Modified of the probe's answers; may be empty
    // The probe's answer with the file's head; moved to the first range when it begins at byte 0
    // with nothing kept. May be null.
    FirstAnswer* firstAnswer = nullptr;
};

// Aborted: the context's abort flag was set by the time workers would start; nothing is
// launched. ForeignFiles: a file at the target or at one of its part names is not this URL's
// own, so nothing is written or deleted there.
enum class PlanResult {
    Launched,  // workers launched or parts flagged done
    AlreadyCompleted,
    Aborted,
    ForeignFiles,
    NoRoom,  // the data file cannot be made or the disk cannot hold it; the failure says why
};
PlanResult PlanAndLaunchParts(DownloadLane& lane, const PartPlanInput& input, PrepareDataContext* context);

}  // namespace tolvane
