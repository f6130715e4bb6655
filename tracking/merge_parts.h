#pragma once
// Joins the eight part data files of a finished multipart download into its target.

#include <cstdint>
#include <string>

#include "tracking/part_file.h"
#include "queue/download_queue.h"

namespace tolvane {

enum MergeResult : int32_t {
    kMergeDone = 0,
    kMergeCannotCreateTarget = 1,
    kMergeCannotReadPart = 2,
    kMergeShortWrite = 3,
    kMergePartShort = 4,  // a part file holds less than its range
};

// Copies each part's range (endload - startload + 1 bytes) from its data file, part 0 first,
// into the target (created or truncated) through one small buffer. A part file shorter than its
// range stops the merge before the target is touched; a longer one gives only its range. Only
// when the target holds exactly the file and is on disk are the file-information file marked
// completed, the part and tracking files deleted and the entry at currentIndex (when >= 0) set
// Completed. A failure deletes nothing, leaves the entry alone and puts the system's error
// number, when there is one, into systemError. A file at the target that is not url's own is
// never opened: the merge fails as if it could not create the target. The target made carries
// url as its origin.
MergeResult MergeParts(const std::string& targetPath, const std::string& url,
                       const PartFiles& parts, int32_t currentIndex, DownloadQueue& queue, int* systemError = nullptr);

}  // namespace tolvane
