#pragma once
// The entry events the engine publishes at the steps of a download, in the order a front end
// reads them.

#include <optional>
#include <string>

#include "engine/state/download.h"

namespace tolvane {

class DownloadLane;

// An entry went into the queue.
void TellAdded(DownloadLane& lane, EntryId entry, const std::string& url);
// The entry's state was set outside a download's end: a start took it (in progress), the user
// cleared its error.
void TellStateChanged(DownloadLane& lane, EntryId entry, DownloadState state);
// The download ended in phase, leaving its entry in state left (none: the entry is gone): why
// it failed (when it failed into Error), the state, when it is tried again (when it waits out a
// back-off), and that it ended.
void TellDownloadEnd(DownloadLane& lane, const Download& download, DownloadPhase phase,
                     std::optional<DownloadState> left);

}  // namespace tolvane
