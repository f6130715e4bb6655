#pragma once

#include "engine/state/engine_state.h"

namespace tolvane {

// Closes the files of every running part and aborts its request, so each worker leaves its loop.
// Does nothing while no monitor runs.
void ForceCloseThreads(DownloadLane& lane);

// The same whether or not a monitor runs: for parts a start launched and then gave up.
void ForceCloseParts(DownloadLane& lane);

}  // namespace tolvane
