#pragma once
// Names of the files kept beside a multipart target. Every name is derived from the target path,
// so the whole tracking set of a target lies in its folder.

#include <string>
#include <vector>

namespace tolvane {

// target + ".main.ini"
std::string FileInfoPath(const std::string& targetPath);
// target + ".part": the unfinished file of a download, renamed onto the target when whole. Every
// range of a multipart download writes into it at the range's offset; a download over one
// connection writes it from its first byte.
std::string DataFilePath(const std::string& targetPath);
// target + ".lock": held by the run that downloads into the target (DownloadLock)
std::string LockPath(const std::string& targetPath);
// target + the range number in decimal (0 to 23)
std::string PartDataPath(const std::string& targetPath, int part);
// data file path + ".ini"
std::string PartTrackingPath(const std::string& dataPath);
// Every name a download into targetPath may write: the target, its file information, its data
// file, then each range's tracking file and the data file an earlier build kept per range (all
// twenty-four, whether used or not), and last the lock.
std::vector<std::string> TrackingSetPaths(const std::string& targetPath);
// How many bytes the longest of those names adds to the target's file name: a target name may
// take the file system's name limit less this, so every name of its set can be made.
size_t LongestCompanionSuffix();

}  // namespace tolvane
