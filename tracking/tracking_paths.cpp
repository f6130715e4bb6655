#include "tracking/tracking_paths.h"

namespace tolvane {

std::string FileInfoPath(const std::string& targetPath) { return targetPath + ".main.ini"; }

std::string PartDataPath(const std::string& targetPath, int part) {
    return targetPath + std::to_string(part);
}

std::string PartTrackingPath(const std::string& dataPath) { return dataPath + ".ini"; }

}  // namespace tolvane
