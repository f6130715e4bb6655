#include "tracking/tracking_paths.h"

#include "tracking/part_file.h"

namespace tolvane {

std::string FileInfoPath(const std::string& targetPath) { return targetPath + ".main.ini"; }

std::string UnfinishedPath(const std::string& targetPath) { return targetPath + ".part"; }

std::string LockPath(const std::string& targetPath) { return targetPath + ".lock"; }

// For target a.bin and part 3 this gives a.bin3, whose tracking file is then a.bin3.ini.
std::string PartDataPath(const std::string& targetPath, int part) {
    return targetPath + std::to_string(part);
}

std::string PartTrackingPath(const std::string& dataPath) { return dataPath + ".ini"; }

std::vector<std::string> TrackingSetPaths(const std::string& targetPath) {
    std::vector<std::string> paths = {targetPath, FileInfoPath(targetPath)};
    for (int i = 0; i < kMaxRanges; ++i) {
        const std::string dataPath = PartDataPath(targetPath, i);
        paths.push_back(dataPath);
        paths.push_back(PartTrackingPath(dataPath));
    }
    paths.push_back(UnfinishedPath(targetPath));
    paths.push_back(LockPath(targetPath));
    return paths;
}

}  // namespace tolvane
