#include "tracking/merge_parts.h"

#include <unistd.h>

#include <memory>

#include "platform/trace.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/regular_file.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

constexpr size_t kCopyBufferSize = 2048;

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

enum class CopyResult { Done, ReadFailed, ShortWrite };

CopyResult CopyPart(FILE* part, FILE* target) {
    char buffer[kCopyBufferSize];
    for (;;) {
        const size_t read = fread(buffer, 1, sizeof buffer, part);
        if (read == 0) return ferror(part) ? CopyResult::ReadFailed : CopyResult::Done;
        if (fwrite(buffer, 1, read, target) < read) return CopyResult::ShortWrite;
    }
}

}  // namespace

int32_t MergeParts(const std::string& targetPath, const std::string& url,
                   THREADDATA* const threadsinfo[kPartCount], int32_t currentIndex,
                   DownloadQueue& queue) {
    // Naming keeps other files off the target; one that got there anyway is not overwritten.
    const OwnFiles own(targetPath, url);
    if (own.Of(targetPath) == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", targetPath.c_str());
        Trace("\nError creating save file");
        return kMergeCannotCreateTarget;
    }
    FILE* rawTarget = fopen(targetPath.c_str(), "wbe");
    if (!rawTarget) {
        Trace("\nError creating save file");
        return kMergeCannotCreateTarget;
    }
    MarkOwnFile(targetPath, url);
    // Unbuffered, so a full disk shows as a short write of the chunk that did not fit.
    setvbuf(rawTarget, nullptr, _IONBF, 0);
    FileHandle target(rawTarget, fclose);
    Trace("\nMerging Files");

    for (int i = 0; i < kPartCount; ++i) {
        FileHandle part(threadsinfo[i] ? OpenRegularFileForReading(threadsinfo[i]->partPath)
                                       : nullptr,
                        fclose);
        if (!part) {
            Trace("\nError opening partial file");
            return kMergeCannotReadPart;
        }
        switch (CopyPart(part.get(), target.get())) {
            case CopyResult::Done:
                break;
            case CopyResult::ReadFailed:
                Trace("\nError reading partial file");
                return kMergeCannotReadPart;
            case CopyResult::ShortWrite:
                Trace("\nError merging the partial files");
                return kMergeShortWrite;
        }
    }

    // The parts are the only other copy of these bytes: the target must be on disk and closed
    // without error before they go.
    const bool synced = fsync(fileno(target.get())) == 0;
    const bool closed = fclose(target.release()) == 0;
    if (!synced || !closed) {
        Trace("\nError merging the partial files");
        return kMergeShortWrite;
    }

    for (int i = 0; i < kPartCount; ++i) {
        const std::string dataPath = threadsinfo[i]->partPath;
        unlink(dataPath.c_str());
        unlink(PartTrackingPath(dataPath).c_str());
    }
    const std::string fileInfoPath = FileInfoPath(targetPath);
    SetCompletionInfo(fileInfoPath);
    if (currentIndex >= 0) queue.SetState(currentIndex, Completed);
    Trace("\nCompleted : %s ", fileInfoPath.c_str());
    return kMergeDone;
}

}  // namespace tolvane
