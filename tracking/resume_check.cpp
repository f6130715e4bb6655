#include "tracking/resume_check.h"

#include <unistd.h>

#include "platform/trace.h"
#include "tracking/completion_record.h"
#include "tracking/convert_parts.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/tracking_paths.h"

namespace tolvane {

ResumeVerdict ResumeCheck(const std::string& targetPath, const std::string& url, PartFiles& parts,
                          int64_t fileSize, PartStatus partsStatus[kPartCount], uint64_t validator) {
    RangeFiles ranges(parts.begin(), parts.end());
    std::vector<PartStatus> statuses;
    const ResumeVerdict verdict = ResumeRanges(targetPath, url, ranges, fileSize, statuses, validator);
    CopyToEight(ranges, statuses, parts, partsStatus);
    return verdict;
}

ResumeVerdict ResumeRanges(const std::string& targetPath, const std::string& url,
                           RangeFiles& ranges, int64_t fileSize,
                           std::vector<PartStatus>& statuses, uint64_t validator) {
    const RangeFiles planned = ranges;
    statuses.assign(ranges.size(), PartUnverified);
    // Is the URL already done here: the target's own mark first, then the `completed` word of a
    // file information an earlier build (or a file system without attributes) left.
    const MarkVerdict mark = ReadDoneMark(targetPath, url, fileSize, validator);
    ResumeVerdict isResume = AlreadyCompleted;
    if (mark != MarkVerdict::Done) {
        isResume = ReadRangeInfo(targetPath, url, ranges, fileSize, statuses, validator);
        // A mark of another file outranks the file information: nothing of the set is trusted.
        if (isResume == AlreadyCompleted && mark == MarkVerdict::Stale) isResume = FullError;
    }
    Trace("\n isResume = %d", static_cast<int>(isResume));
    if (isResume == AlreadyCompleted) {
        SettleDoneRecord(mark == MarkVerdict::Done ? DoneRecord::Attributes : DoneRecord::FileInfo,
                         targetPath, url, fileSize, validator);
        return AlreadyCompleted;
    }
    // A set of an earlier build goes on from one data file like any other, once its range files
    // were moved into it; one that cannot be moved starts afresh.
    if (isResume == Resume || isResume == PartialError || isResume == AllPartsCompleted) {
        const std::optional<FileInfoRecord> info = ReadFileInfoHeader(FileInfoPath(targetPath));
        if (info && StoredDataLayout(*info) == DataLayout::PerRange &&
            !ConvertPartFiles(targetPath, url, ranges, statuses)) {
            Trace("\nThe partial files could not be moved into one file");
            isResume = FullError;
        }
    }
    if (isResume != FullError && isResume != AlreadyCompleted) {
        for (PartStatus status : statuses) Trace("\n partsStatus = %d", static_cast<int>(status));
    }
    // Taken before anything is deleted: the file information read now says whose the set is.
    const OwnFiles own(targetPath, url);
    const std::string infoPath = FileInfoPath(targetPath);

    switch (isResume) {
        case FullError:
            Trace("\n FULL ERROR");
            if (own.Of(infoPath) == Standing::Foreign) {
                Trace("\nLeft alone, not this download's: %s", infoPath.c_str());
            } else {
                unlink(infoPath.c_str());
                // A failure here only means the next attempt starts afresh too.
                PartFiles eight;
                for (size_t i = 0; i < eight.size() && i < planned.size(); ++i) eight[i] = planned[i];
                if (WriteFileInfo(targetPath, url, eight, fileSize, 0, validator) == 0) {
                    MarkOwnFile(infoPath, url);
                }
            }
            // Every number a download may have used goes, and the data file with them; the eight
            // planned ranges start afresh.
            for (int i = 0; i < kMaxRanges; ++i) DeleteOwnPartFiles(own, i);
            if (own.Of(DataFilePath(targetPath)) == Standing::Foreign) {
                Trace("\nLeft alone, not this download's: %s", DataFilePath(targetPath).c_str());
            } else {
                unlink(DataFilePath(targetPath).c_str());
            }
            ranges = planned;
            for (PartFile& range : ranges) range.bytesDone = 0;
            statuses.assign(ranges.size(), PartUnverified);
            break;
        case PartialError:
            Trace("\n PARTIAL ERROR");
            for (size_t i = 0; i < ranges.size(); ++i) {
                if (statuses[i] != PartUnverified) continue;
                DeleteOwnPartFiles(own, static_cast<int>(i));
                ranges[i].bytesDone = 0;
            }
            break;
        case Resume:
            Trace("\n NO ERROR -- Resume");
            break;
        case AllPartsCompleted:
            Trace("\n NO ERROR -- Completed");
            break;
        default:
            break;
    }
    return isResume;
}

}  // namespace tolvane
