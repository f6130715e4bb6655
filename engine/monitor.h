#pragma once
// Watches the running download to its end: rate, stall abort, outcome, final state, merge or
// redirect step, and the second-pass reload.

#include "engine/state/engine_state.h"

namespace tolvane {

// Outcomes of a download as the monitor classifies it.
enum class DownloadOutcome { Completed, PartFailed, FailCondition, Stopped };

// Silence after data had been flowing that aborts every part.
constexpr uint32_t kStallMs = 15000;

// Thread body: watches the download the last start launched until it ends.
void MonitorDownload(DownloadLane& lane);

}  // namespace tolvane
