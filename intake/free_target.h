#pragma once
// Keeping a new target off every name that is not the download's own: a file on disk at the
// target or at one of its part names that this program did not make for the URL, or another
// queue entry's target and part names.

#include <optional>
#include <string>

#include "queue/download_queue.h"

namespace tolvane {

// name.N.ext for the path's file name (the extension kept; a leading dot, as in ".bashrc", is
// part of the name, not an extension). N of 0 gives the path unchanged.
std::string NumberedPath(const std::string& path, int number);

// The first of path, name.1.ext, name.2.ext, ... whose target and part names are all free or
// url's own on disk, and that no queue entry other than `self` (-1 for none) shares a name with,
// letter case ignored. Each name is cut to fit its folder with every companion name
// (name_fit.h). A target the entry `self` already holds counts as its own. Nothing when no such
// name can be made.
std::optional<std::string> ChooseFreeTarget(const std::string& path, const std::string& url,
                                            const DownloadQueue::Columns& columns, int self);

}  // namespace tolvane
