#include "tracking/merge_parts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

enum class CopyResult { Done, ReadFailed, EndedEarly, ShortWrite };

// Copies exactly length bytes: a part file that holds more than its range gives only its range.
CopyResult CopyPart(FILE* part, FILE* target, int64_t length, int& error) {
    char buffer[kCopyBufferSize];
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(length, sizeof buffer));
        const size_t read = fread(buffer, 1, want, part);
        if (read == 0) {
            if (!ferror(part)) return CopyResult::EndedEarly;
            error = errno;
            return CopyResult::ReadFailed;
        }
        errno = 0;
        if (fwrite(buffer, 1, read, target) < read) {
            error = errno;
            return CopyResult::ShortWrite;
        }
        length -= static_cast<int64_t>(read);
    }
    return CopyResult::Done;
}

// The parts must tile the file from its first byte, so their lengths add up to its size.
bool PartsTileTheFile(const PartFiles& parts, int64_t& fileSize) {
    int64_t next = 0;
    for (const PartFile& part : parts) {
        if (part.path.empty() || part.startload != next || part.Length() < 0) return false;
        next += part.Length();
    }
    fileSize = next;
    return true;
}

}  // namespace

MergeResult MergeParts(const std::string& targetPath, const std::string& url,
                       const PartFiles& parts, int32_t currentIndex, DownloadQueue& queue, int* systemError) {
    int ignored = 0;
    int& error = systemError ? *systemError : ignored;
    error = 0;

    int64_t fileSize = 0;
    if (!PartsTileTheFile(parts, fileSize)) {
        Trace("\nError opening partial file");
        return kMergeCannotReadPart;
    }
    // Every part must hold its whole range before the target is touched; a short or missing one
    // is not finished and is fetched again.
    for (int i = 0; i < kPartCount; ++i) {
        const std::optional<uint64_t> length = RegularFileLength(parts[i].path);
        if (!length || *length < static_cast<uint64_t>(parts[i].Length())) {
            Trace("\nPartial file %d is shorter than its range", i);
            return kMergePartShort;
        }
    }

    // Naming keeps other files off the target; one that got there anyway is not overwritten.
    const OwnFiles own(targetPath, url);
    if (own.Of(targetPath) == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", targetPath.c_str());
        Trace("\nError creating save file");
        error = EEXIST;
        return kMergeCannotCreateTarget;
    }
    errno = 0;
    FILE* rawTarget = fopen(targetPath.c_str(), "wbe");
    if (!rawTarget) {
        error = errno;
        Trace("\nError creating save file");
        return kMergeCannotCreateTarget;
    }
    MarkOwnFile(targetPath, url);
    // Unbuffered, so a full disk shows as a short write of the chunk that did not fit.
    setvbuf(rawTarget, nullptr, _IONBF, 0);
    FileHandle target(rawTarget, fclose);
    Trace("\nMerging Files");

    for (int i = 0; i < kPartCount; ++i) {
        errno = 0;
        FileHandle part(OpenRegularFileForReading(parts[i].path), fclose);
        if (!part) {
            error = errno;
            Trace("\nError opening partial file");
            return kMergeCannotReadPart;
        }
        switch (CopyPart(part.get(), target.get(), parts[i].Length(), error)) {
            case CopyResult::Done:
                break;
            case CopyResult::EndedEarly:
                Trace("\nPartial file %d is shorter than its range", i);
                return kMergePartShort;
            case CopyResult::ReadFailed:
                Trace("\nError reading partial file");
                return kMergeCannotReadPart;
            case CopyResult::ShortWrite:
                Trace("\nError merging the partial files");
                return kMergeShortWrite;
        }
    }

    // The parts are the only other copy of these bytes: the target must hold exactly the file,
    // be on disk and be closed without error before they go.
    struct stat st {};
    errno = 0;
    const bool exact = fstat(fileno(target.get()), &st) == 0 && st.st_size == fileSize;
    const bool synced = exact && fsync(fileno(target.get())) == 0;
    if (!synced) error = errno;
    const bool closed = fclose(target.release()) == 0;
    if (!closed && error == 0) error = errno;
    if (!synced || !closed) {
        Trace("\nError merging the partial files");
        return kMergeShortWrite;
    }

    // Marked complete before the parts go: a crash in between leaves a finished target with
    // leftovers, never a target that is neither finished nor backed by its parts.
    const std::string fileInfoPath = FileInfoPath(targetPath);
    SetCompletionInfo(fileInfoPath);
    for (int i = 0; i < kPartCount; ++i) {
        const std::string& dataPath = parts[i].path;
        unlink(dataPath.c_str());
        unlink(PartTrackingPath(dataPath).c_str());
    }
    if (currentIndex >= 0) queue.SetState(currentIndex, Completed);
    Trace("\nCompleted : %s ", fileInfoPath.c_str());
    return kMergeDone;
}

}  // namespace tolvane
