#pragma once
// Room for a download's one data file, taken before a byte is fetched: a disk that cannot hold
// the file says so at the start, with how much it needs and has, instead of filling up half way.

#include <cstdint>
#include <string>

namespace tolvane {

enum class ReserveResult {
    Reserved,  // the data file exists at the file's length with its blocks taken
    NoSpace,   // the file system has less room than the file still needs (reason says how much)
    CannotMake,  // the data file cannot be made or opened (error holds the system's error number)
    Failed,      // the data file cannot be sized (error holds the system's error number)
};

// Makes or opens <target>.part as url's own, takes its completion mark off (its bytes are about to
// change), and reserves fileSize bytes for it: with fallocate where the file system has it, else
// only its length is set (no zeros are written). Blocks the file holds already count as room.
// On NoSpace, reason is "needs 100.0 MB, 62.3 MB free on /home" (the mount point of its folder).
ReserveResult ReserveDataFile(const std::string& targetPath, const std::string& url,
                              int64_t fileSize, std::string& reason, int& error);

// "needs 100.0 MB, 62.3 MB free on /home", in MB of 2^20 bytes.
std::string NoSpaceText(uint64_t needed, uint64_t available, const std::string& mountPoint);

// The mount point of the file system that holds path's folder ("/" when none is found).
std::string MountPointOf(const std::string& path);

}  // namespace tolvane
