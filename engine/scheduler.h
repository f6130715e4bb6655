#pragma once
// The scheduler: one thread that keeps up to the set number of downloads running, each started
// on a thread of its own in a free lane, and the Start and Stop commands.

#include "engine/state/engine_state.h"

namespace tolvane {

// Starts the scheduler thread once (the first paint of the list, or a front end without a window).
void LaunchScheduler(Engine& engine);

// Thread body: runs until the scheduler's run is ended.
void RunScheduler(Engine& engine);

// Picks the next waiting entry and starts it in a free lane, on the calling thread.
void StartNextDownload(Engine& engine);
// The start of chosen (taken and marked in progress, the lane marked busy) in lane.
void RunStart(DownloadLane& lane, const DownloadItem& chosen);

// The user's Start Download and Stop Download commands.
void StartDownloads(Engine& engine);
void StopDownloads(Engine& engine);
// Stops one entry alone: a running one stops as Stop Download stops it (tracking kept), and
// either way the scheduler leaves it alone until StartEntry.
void StopEntry(Engine& engine, EntryId entry);
// Lets a held entry go and asks for a start that takes it first.
void StartEntry(Engine& engine, EntryId entry);
// Takes back the user's stop without asking for a start: a URL added next is downloaded.
void ClearStopAll(Engine& engine);

// Whether a network check answers yes (an engine without a check counts as connected).
bool NetworkAvailable(Engine& engine);

}  // namespace tolvane
