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

// Copies the records' part files, part 0 first, into the target (created or truncated) through
// one small buffer. Only when every byte is safely in the target are the part and tracking
// files deleted, the file-information file marked completed and the entry at currentIndex
// (when >= 0) set Completed. A failure deletes nothing and leaves the entry alone. A file at
// the target that is not url's own is never opened: the merge fails as if it could not create
// the target. The target made carries url as its origin.
int32_t MergeParts(const std::string& targetPath, const std::string& url,
                   THREADDATA* const threadsinfo[kPartCount], int32_t currentIndex,
                   DownloadQueue& queue);

}  // namespace tolvane
