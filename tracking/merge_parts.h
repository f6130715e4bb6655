#pragma once
// Joins the eight part data files of a finished multipart download into its target.

#include <cstdint>
#include <string>

#include "engine/state/thread_data.h"
#include "queue/download_queue.h"

namespace tolvane {

// Merge results.
constexpr int32_t kMergeDone = 0;
constexpr int32_t kMergeCannotCreateTarget = 1;
constexpr int32_t kMergeCannotReadPart = 2;
constexpr int32_t kMergeShortWrite = 3;
constexpr int32_t kMergePartShort = 4;  // a part file holds less than its range

// Copies each record's range (endload - startload + 1 bytes) from its part file, part 0 first,
// into the target (created or truncated) through one small buffer. A part file shorter than its
// range stops the merge before the target is touched; a longer one gives only its range. Only
// when the target holds exactly the file and is on disk are the file-information file marked
// completed, the part and tracking files deleted and the entry at currentIndex (when >= 0) set
// Completed. A failure deletes nothing, leaves the entry alone and puts the system's error
// number, when there is one, into systemError. A file at the target that is not url's own is
// never opened: the merge fails as if it could not create the target. The target made carries
// url as its origin.
int32_t MergeParts(const std::string& targetPath, const std::string& url,
                   THREADDATA* const threadsinfo[kPartCount], int32_t currentIndex,
                   DownloadQueue& queue, int* systemError = nullptr);

}  // namespace tolvane
