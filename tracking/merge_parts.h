#pragma once
// Joins the part data files of a multipart download into its target: the bytes, range by range
// as they are counted (after the last of which the entry is Completed), then, off the entry's
// critical path, the target's durability and the removal of the parts.

#include <cstdint>
#include <string>
#include <vector>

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

// The join of one start, fed while the parts are still being fetched. The parts stay the record
// of truth: the target carries no completion mark until SettleJoinedTarget, so a crash at any
// moment leaves parts that the next start joins again from the beginning.
class TargetJoin {
public:
    TargetJoin(std::string targetPath, std::string url, int64_t fileSize);
    ~TargetJoin();
    TargetJoin(const TargetJoin&) = delete;
    TargetJoin& operator=(const TargetJoin&) = delete;

    // Copies the bytes of part's range that its data file holds and bytesDone counts, from where
    // the last call for this range (same data file and start) left off, to their offset in the
    // target, and starts their writeback. With finished, the part's worker is done: its whole
    // range (endload - startload + 1 bytes, never more) is copied and the range counts as
    // joined. The first call makes the target: this download's own, unmarked, at the file's
    // full length. Nothing new is copied when fewer than minStep new bytes are counted and the
    // range is not finished. After a failure every call returns it again.
    MergeResult Add(const PartFile& part, bool finished, int64_t minStep = 0);

    // Whether the finished ranges tile the file exactly, from byte 0 to its end.
    bool Whole() const;

    // After the last Add: the finished ranges must tile the file and the target must be exactly
    // its length and close without error; then the entry at currentIndex (when >= 0) is set
    // Completed. A range missing is kMergePartShort.
    MergeResult Finish(int32_t currentIndex, DownloadQueue& queue);

    // The system's error number of the first failure, 0 when there was none.
    int SystemError() const { return error_; }

private:
    struct Range {
        std::string path;
        int64_t startload = 0;
        int64_t endload = 0;
        int64_t copied = 0;  // bytes from the start of the data file already in the target
        bool finished = false;
    };
    MergeResult OpenTarget();
    MergeResult Fail(MergeResult result, int error);

    const std::string targetPath_;
    const std::string url_;
    const int64_t fileSize_;
    int fd_ = -1;
    std::vector<Range> ranges_;
    MergeResult failed_ = kMergeDone;
    int error_ = 0;
};

// Copies each part's range (endload - startload + 1 bytes) from its data file, part 0 first,
// into the target (made afresh at the file's length) through a TargetJoin, in the kernel. A part file shorter than its range
// stops the merge before the target is touched; a longer one gives only its range. When the
// target holds exactly the file, the entry at currentIndex (when >= 0) is set Completed; the
// parts and the file information are left as they were, so a crash before SettleJoinedTarget
// leaves a set whose next start joins again. A failure leaves the entry alone and puts the
// system's error number, when there is one, into systemError. A file at the target that is not
// url's own is never opened: the join fails as if it could not create the target. The target
// made carries url as its origin.
MergeResult JoinParts(const std::string& targetPath, const std::string& url, const PartFiles& parts,
                      int32_t currentIndex, DownloadQueue& queue, int* systemError = nullptr);

// JoinParts for any number of ranges: those with a path are joined in order of their start, and
// must tile the file.
MergeResult JoinRanges(const std::string& targetPath, const std::string& url,
                       const RangeFiles& ranges, int32_t currentIndex, DownloadQueue& queue,
                       int* systemError = nullptr);

// After JoinParts: puts the target on disk, then marks the file information completed, then
// deletes the part and tracking files that are not another's. When the target cannot be synced
// nothing is marked or deleted (kMergeShortWrite, with the system's error number).
MergeResult SettleJoinedTarget(const std::string& targetPath, const std::string& url,
                               int* systemError = nullptr);

// JoinParts, then SettleJoinedTarget.
MergeResult MergeParts(const std::string& targetPath, const std::string& url, const PartFiles& parts,
                       int32_t currentIndex, DownloadQueue& queue, int* systemError = nullptr);

}  // namespace tolvane
