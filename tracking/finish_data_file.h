#pragma once
// The end of a multipart download: once every range is in its one data file, the file is put on
// disk, marked done and renamed onto the target in one step. Nothing is copied, and the target's
// name never holds an unfinished file.

#include <cstdint>
#include <string>

#include "tracking/part_file.h"

namespace tolvane {

enum MergeResult : int32_t {
    kMergeDone = 0,
    kMergeCannotCreateTarget = 1,  // the target is another's, or the rename was refused
    kMergeCannotReadPart = 2,      // the data file is missing or cannot be opened
    kMergeShortWrite = 3,          // the data file cannot be put on disk
    kMergePartShort = 4,           // a range is not counted whole, or the data file is too short
};

// Whether ranges (those with a path; in any order) tile the file from byte 0 to fileSize - 1,
// each counted whole, and the data file beside targetPath is exactly fileSize bytes long.
MergeResult CheckDataFile(const std::string& targetPath, const RangeFiles& ranges, int64_t fileSize);

// After CheckDataFile: puts the data file on disk, marks it done (its origin and completion
// mark, validator from the file information), renames it onto the target, puts the folder on
// disk, and only then deletes the tracking set. A target that is another's is never replaced
// (kMergeCannotCreateTarget). systemError receives the system's error number of a failure.
MergeResult SettleDataFile(const std::string& targetPath, const std::string& url, int64_t fileSize,
                           int* systemError = nullptr);

}  // namespace tolvane
