#pragma once
// Watches the running download to its end: rate, stall abort, outcome, final state, merge or
// redirect step, and the second-pass reload.

#include "engine/state/engine_state.h"

namespace tolvane {

// Outcomes of a download as the monitor classifies it.
enum DownloadOutcome : int {
    kOutcomeCompleted = 0,
    kOutcomePartFailed = 1,
    kOutcomeFailCondition = 2,
    kOutcomeStopped = 100,
};

// Silence after data had been flowing that aborts every part.
constexpr uint32_t kStallMs = 15000;

// 0 when it ends; 1 when launched without an engine.
int MonitorDownload(Engine* engine);

}  // namespace tolvane
