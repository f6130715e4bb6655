#pragma once
// Names of the files kept beside a multipart target. Every name is derived from the target path,
// so the whole tracking set of a target lies in its folder.

#include <string>
#include <vector>

namespace tolvane {

// target + ".main.ini"
std::string FileInfoPath(const std::string& targetPath);
// target + ".part": the unfinished file of a download, renamed onto the target when whole
std::string UnfinishedPath(const std::string& targetPath);
// target + ".lock": held by the run that downloads into the target (DownloadLock)
std::string LockPath(const std::string& targetPath);
// target + the range number in decimal (0 to 23)
std::string PartDataPath(const std::string& targetPath, int part);
// data file path + ".ini"
std::string PartTrackingPath(const std::string& dataPath);
// Every name a download into targetPath may write: the target, its file information, then each
// range's data and tracking file (all twenty-four, whether used or not), the unfinished file, and
// last the lock.
std::vector<std::string> TrackingSetPaths(const std::string& targetPath);

}  // namespace tolvane
