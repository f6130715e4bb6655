#pragma once
// Names short enough for the folder they go in: a target's name leaves room for the longest of
// its companion names (file information, range files, lock), so every file of the download can
// be made beside it.

#include <cstddef>
#include <optional>
#include <string>

namespace tolvane {

// The most bytes a target's file name may have in folder: the file system's name limit there
// (255 where it cannot be asked) less the longest companion suffix.
size_t TargetNameBudget(const std::string& folder);

// name (with number as name.N.ext when not 0) in at most budget bytes: the part before the type
// is cut at a UTF-8 character boundary, the type (".bin") kept unless it alone leaves no room.
// A name that fits comes back unchanged. Nothing when not one character of it would be left.
std::optional<std::string> FitFileName(const std::string& name, size_t budget, int number = 0);

// path with its file name fitted into its folder's budget (FitFileName).
std::optional<std::string> FitTargetPath(const std::string& path, int number = 0);

}  // namespace tolvane
