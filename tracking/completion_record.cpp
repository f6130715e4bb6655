#include "tracking/completion_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/regular_file.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// An absent length stays distinct from 0, so a missing target never passes for a finished empty
// file. A negative size is refused before the cast, which would turn -1 into 2^64 - 1.
bool HasLength(const std::string& path, int64_t fileSize) {
    const std::optional<uint64_t> length = RegularFileLength(path);
    return length && fileSize >= 0 && *length == static_cast<uint64_t>(fileSize);
}

bool MarkFile(int fd, int64_t fileSize, uint64_t validator) {
    const OriginStatus status = WriteCompletionMark(fd, CompletionMark{fileSize, validator});
    if (status == OriginStatus::Failed) Trace("\nUnable to record the completion on the target");
    return status == OriginStatus::Recorded;
}

// The tracking lines, data files and a data file left beside a finished target always; the file
// information only once the target's own mark records the completion.
void ClearTrackingSet(const OwnFiles& own, bool withFileInfo) {
    for (int i = 0; i < kMaxRanges; ++i) DeleteOwnPartFiles(own, i);
    const std::string dataPath = DataFilePath(own.Target());
    if (own.Of(dataPath) != Standing::Foreign) unlink(dataPath.c_str());
    if (!withFileInfo) return;
    const std::string infoPath = FileInfoPath(own.Target());
    if (own.Of(infoPath) == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", infoPath.c_str());
        return;
    }
    unlink(infoPath.c_str());
}

}  // namespace

MarkVerdict ReadDoneMark(const std::string& targetPath, const std::string& url, int64_t fileSize,
                         uint64_t validator) {
    std::string origin;
    CompletionMark mark;
    if (ReadOriginUrl(targetPath, origin) != OriginStatus::Recorded || origin != url ||
        ReadCompletionMark(targetPath, mark) != OriginStatus::Recorded) {
        return MarkVerdict::NoMark;
    }
    // A validator of 0 on either side means unknown and cannot contradict; the sizes then decide
    // alone.
    const bool sameFile = validator == 0 || mark.validator == 0 || mark.validator == validator;
    if (mark.size == fileSize && sameFile && HasLength(targetPath, fileSize)) {
        Trace("\nFile Download Already Completed !");
        return MarkVerdict::Done;
    }
    // Also reached when the mark fits but the file's length has changed since it was written.
    return MarkVerdict::Stale;
}

bool MarkDone(int fd, int64_t fileSize, uint64_t validator) {
    // Writing the mark syncs the file already.
    return MarkFile(fd, fileSize, validator);
}

void ClearAfterDone(const std::string& targetPath, const std::string& url, bool marked) {
    // Taken before anything goes: the file information still says whose the set is.
    const OwnFiles own(targetPath, url);
    if (!marked) SetCompletionInfo(FileInfoPath(targetPath));
    ClearTrackingSet(own, marked);
}

void SettleDoneRecord(DoneRecord record, const std::string& targetPath, const std::string& url,
                      int64_t fileSize, uint64_t validator) {
    const OwnFiles own(targetPath, url);
    // With DoneRecord::None this stays false, so the file information is kept.
    bool marked = record == DoneRecord::Attributes;
    if (record == DoneRecord::FileInfo) {
        // A link at the target makes the open fail; nothing is marked then and the file
        // information survives.
        const int fd = open(targetPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // The target carries no origin when it was made before origins were kept; one that
        // names another download is not marked.
        if (fd >= 0 && own.Of(targetPath) != Standing::Foreign) {
            // The origin goes on as well because ReadDoneMark accepts a completion mark only
            // beside a matching origin.
            MarkOwnFile(targetPath, url);
            marked = MarkFile(fd, fileSize, validator);
        }
        if (fd >= 0) close(fd);
    }
    ClearTrackingSet(own, marked);
}

}  // namespace tolvane
