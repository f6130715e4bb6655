#pragma once
// Joins the eight part data files of a finished multipart download into its target: first the
// bytes (after which the entry is Completed), then, off the entry's critical path, the target's
// durability and the removal of the parts.

#include <cstdint>
#include <string>

#include "queue/download_queue.h"
#include "tracking/part_file.h"

namespace tolvane {

enum MergeResult : int32_t {
    kMergeDone = 0,
    kMergeCannotCreateTarget = 1,
    kMergeCannotReadPart = 2,
    kMergeShortWrite = 3,
    kMergePartShort = 4,  // a part file holds less than its range
};

// Copies each part's range (endload - startload + 1 bytes) from its data file, part 0 first,
// into the target (created or truncated), in the kernel. A part file shorter than its range
// stops the merge before the target is touched; a longer one gives only its range. When the
// target holds exactly the file, the entry at currentIndex (when >= 0) is set Completed; the
// parts and the file information are left as they were, so a crash before SettleJoinedTarget
// leaves a set whose next start joins again. A failure leaves the entry alone and puts the
// system's error number, when there is one, into systemError. A file at the target that is not
// url's own is never opened: the join fails as if it could not create the target. The target
// made carries url as its origin.
MergeResult JoinParts(const std::string& targetPath, const std::string& url, const PartFiles& parts,
                      int32_t currentIndex, DownloadQueue& queue, int* systemError = nullptr);

// After JoinParts: puts the target on disk, then marks the file information completed, then
// deletes the part and tracking files that are not another's. When the target cannot be synced
// nothing is marked or deleted (kMergeShortWrite, with the system's error number).
MergeResult SettleJoinedTarget(const std::string& targetPath, const std::string& url,
                               int* systemError = nullptr);

// JoinParts, then SettleJoinedTarget.
MergeResult MergeParts(const std::string& targetPath, const std::string& url, const PartFiles& parts,
                       int32_t currentIndex, DownloadQueue& queue, int* systemError = nullptr);

}  // namespace tolvane
