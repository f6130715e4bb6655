#pragma once
// The last step before a finished download counts as completed: its target must match the
// checksum the user gave for its URL or its server announced, when there is one.

#include <string>

#include "engine/state/engine_state.h"

namespace tolvane {

// True when no checksum is expected or the target matches it (traced, and told to the user when
// they gave it). Otherwise the entry becomes Error and the user is told why; the target
// stays as it is, and nothing is fetched again on its own.
bool TargetMatchesDigest(DownloadLane& lane, EntryId entry, const std::string& url,
                         const std::string& target);

}  // namespace tolvane
