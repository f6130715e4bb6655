#pragma once
// Replacing a small file so that a crash leaves either the old one or the new one whole: the
// content goes to a temporary file beside it, which is flushed to disk and renamed over it.

#include <cstdio>
#include <functional>
#include <string>

namespace tolvane {

// write fills the temporary file (mode 0600) and says whether it succeeded. False when nothing
// was replaced.
bool ReplaceFile(const std::string& path, const std::function<bool(FILE*)>& write);

}  // namespace tolvane
