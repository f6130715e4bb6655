#include "tracking/finish_data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/descriptor.h"
#include "platform/trace.h"
#include "tracking/completion_record.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/regular_file.h"
#include "tracking/tracking_paths.h"

namespace tolvane {

MergeResult CheckDataFile(const std::string& targetPath, const RangeFiles& numbered, int64_t fileSize) {
    RangeFiles ranges;
    for (const PartFile& range : numbered) {
        if (!range.path.empty()) ranges.push_back(range);
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const PartFile& a, const PartFile& b) { return a.startload < b.startload; });
    int64_t next = 0;
    for (const PartFile& range : ranges) {
        if (range.startload != next || range.Length() < 0) {
            Trace("\nThe finished parts do not cover the file");
            return kMergePartShort;
        }
        if (range.bytesDone < range.Length()) {
            Trace("\nPartial file %s is shorter than its range", range.path.c_str());
            return kMergePartShort;
        }
        next = range.endload + 1;
    }
    if (next != fileSize) {
        Trace("\nThe finished parts do not cover the file");
        return kMergePartShort;
    }
    const std::optional<uint64_t> length = RegularFileLength(DataFilePath(targetPath));
    if (!length) {
        Trace("\nError opening partial file");
        return kMergeCannotReadPart;
    }
    if (*length != static_cast<uint64_t>(fileSize)) {
        Trace("\nPartial file %s is shorter than its range", DataFilePath(targetPath).c_str());
        return kMergePartShort;
    }
    return kMergeDone;
}

MergeResult SettleDataFile(const std::string& targetPath, const std::string& url, int64_t fileSize,
                           int* systemError) {
    int ignored = 0;
    int& error = systemError ? *systemError : ignored;
    error = 0;
    const std::string dataPath = DataFilePath(targetPath);
    // Naming keeps other files off the target; one that got there anyway is not replaced.
    const OwnFiles own(targetPath, url);
    if (own.Of(targetPath) == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", targetPath.c_str());
        Trace("\nError creating save file");
        error = EEXIST;
        return kMergeCannotCreateTarget;
    }
    // Only a regular file is replaced: a link planted at the name stays, as does what it names.
    struct stat existing {};
    if (lstat(targetPath.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = S_ISLNK(existing.st_mode) ? ELOOP : EISDIR;
        Trace("\nError creating save file");
        return kMergeCannotCreateTarget;
    }
    errno = 0;
    Descriptor data(open(dataPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (data.Get() < 0) {
        error = errno;
        Trace("\nError opening partial file");
        return kMergeCannotReadPart;
    }
    // The bytes reach the disk before any name says they are finished.
    if (fdatasync(data.Get()) != 0) {
        error = errno;
        Trace("\nError merging the partial files");
        return kMergeShortWrite;
    }
    const std::optional<FileInfoRecord> info = ReadFileInfoHeader(FileInfoPath(targetPath));
    const bool marked = MarkDone(data.Get(), fileSize, info ? StoredValidator(*info) : 0);
    // One step: the target's name holds nothing of this download, or the whole file.
    if (rename(dataPath.c_str(), targetPath.c_str()) != 0) {
        error = errno;
        Trace("\nError creating save file");
        return kMergeCannotCreateTarget;
    }
    Trace("\nCompleted : %s ", FileInfoPath(targetPath).c_str());
    // The new name is on disk before the tracking set that could finish it again goes.
    Descriptor folder(open(FolderOf(targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) fsync(folder.Get());
    ClearAfterDone(targetPath, url, marked);
    return kMergeDone;
}

}  // namespace tolvane
