#pragma once
// Splitting a file into eight ranges, setting up the part records, asking the resume check what
// can be kept, and launching the workers.

#include <array>
#include <cstdint>
#include <string>

#include "engine/state/engine_state.h"
#include "platform/http/url.h"

namespace tolvane {

struct PartRange {
    int64_t startload;
    int64_t endload;
};

// Eight ranges of a file of length bytes: seven of length / 8, the last takes the rest.
std::array<PartRange, kPartCount> SplitIntoParts(int64_t length);

struct PartPlanInput {
    int64_t length;  // Content-Length, the length that is split
    int64_t size;    // the probed size, recorded for the entry and the resume check
    http::ParsedUrl parsed;
    std::string url;
    std::string targetPath;
    std::string validator;  // strong ETag or Last-Modified of the probe's answers; may be empty
};

// TooLong: a host, object or part path does not fit its field, nothing was touched.
// Aborted: the context's abort flag was set by the time workers would start; nothing is
// launched. ForeignFiles: a file at the target or at one of its part names is not this URL's
// own, so nothing is written or deleted there.
enum class PlanResult {
    Launched,  // workers launched or parts flagged done
    AlreadyCompleted,
    TooLong,
    Aborted,
    ForeignFiles,
};
PlanResult PlanAndLaunchParts(Engine& engine, const PartPlanInput& input, PrepareDataContext* context);

}  // namespace tolvane
