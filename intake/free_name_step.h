#pragma once
// The start's naming step: an entry whose name a run of another URL took at the same moment
// moves to the next free name, decided under the queue's lock with the free-name rule.

#include <functional>
#include <optional>
#include <string>

#include "queue/entry_id.h"

namespace tolvane {

class DownloadLane;

// Installed as the engine's freeNameStep: the entry, while it still holds url, gets
// the first free name numbered from base (free_target.h), its current name counted as taken.
std::function<std::optional<std::string>(DownloadLane&, EntryId, const std::string&, const std::string&)>
MakeFreeNameStep();

}  // namespace tolvane
