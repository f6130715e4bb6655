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

// The user's Start Download and Stop Download commands.
void StartDownloads(Engine& engine);
void StopDownloads(Engine& engine);
// Takes back the user's stop without asking for a start: a URL added next is downloaded.
void ClearStopAll(Engine& engine);
// A row's own Stop and Start: stopping an entry holds it (a running one stops, its files kept
// for a resume) so no start takes it; starting one lets it go and makes it the next to start,
// even while everything else is stopped. False for an entry that is gone.
bool StopEntry(Engine& engine, EntryId entry);
bool StartEntry(Engine& engine, EntryId entry);

// Whether a network check answers yes (an engine without a check counts as connected).
bool NetworkAvailable(Engine& engine);

}  // namespace tolvane
