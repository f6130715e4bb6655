#include "tracking/merge_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tracking/completion_record.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/regular_file.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// Used only where the kernel cannot copy between the two files itself.
constexpr size_t kCopyBufferSize = 128 * 1024;

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now, so a failing close is seen; 0 or the system's error number.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

enum class CopyResult { Done, ReadFailed, EndedEarly, ShortWrite };

// Through a buffer, for file systems where copy_file_range does not work between the two files.
CopyResult CopyThroughBuffer(int part, int target, int64_t length, int& error) {
    std::vector<char> buffer(kCopyBufferSize);
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(length, kCopyBufferSize));
        const ssize_t got = read(part, buffer.data(), want);
        if (got == 0) return CopyResult::EndedEarly;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return CopyResult::ReadFailed;
        }
        for (ssize_t at = 0; at < got;) {
            const ssize_t put = write(target, buffer.data() + at, static_cast<size_t>(got - at));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = put < 0 ? errno : ENOSPC;
                return CopyResult::ShortWrite;
            }
            at += put;
        }
        length -= got;
    }
    return CopyResult::Done;
}

// Copies exactly length bytes from the part's start to the target's end: a part file that holds
// more than its range gives only its range. The kernel copies (or shares the blocks, where the
// file system can), so the bytes never pass through this process.
CopyResult CopyPart(int part, int target, int64_t length, int& error) {
    bool first = true;
    while (length > 0) {
        const ssize_t copied = copy_file_range(part, nullptr, target, nullptr,
                                               static_cast<size_t>(length), 0);
        if (copied > 0) {
            length -= copied;
            first = false;
            continue;
        }
        if (copied == 0) return CopyResult::EndedEarly;
        if (errno == EINTR) continue;
        if (first && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            return CopyThroughBuffer(part, target, length, error);
        }
        // A full disk or a file size limit, mostly; the kernel does not tell which side failed.
        error = errno;
        return CopyResult::ShortWrite;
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

MergeResult JoinParts(const std::string& targetPath, const std::string& url, const PartFiles& parts,
                      int32_t currentIndex, DownloadQueue& queue, int* systemError) {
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
    // A link planted at the target's name is refused, not followed to a file elsewhere.
    Descriptor target(OpenRegularFileForWriting(targetPath, WriteOpen::Truncate));
    if (target.Get() < 0) {
        error = errno;
        Trace("\nError creating save file");
        return kMergeCannotCreateTarget;
    }
    MarkOwnFile(targetPath, url);
    // Until it is settled again, the target is not a finished download.
    RemoveCompletionMark(target.Get());
    Trace("\nMerging Files");

    for (int i = 0; i < kPartCount; ++i) {
        errno = 0;
        FileHandle part(OpenRegularFileForReading(parts[i].path), fclose);
        if (!part) {
            error = errno;
            Trace("\nError opening partial file");
            return kMergeCannotReadPart;
        }
        switch (CopyPart(fileno(part.get()), target.Get(), parts[i].Length(), error)) {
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

    // The target must hold exactly the file and close without error before the entry may say
    // Completed. It is not on disk yet: until SettleJoinedTarget the parts stay, and the file
    // information does not say completed, so a crash now leaves a set whose next start joins
    // the parts again.
    struct stat st {};
    errno = 0;
    const bool exact = fstat(target.Get(), &st) == 0 && st.st_size == fileSize;
    if (!exact) error = errno;
    const int closeError = target.Close();
    if (error == 0) error = closeError;
    if (!exact || closeError != 0) {
        Trace("\nError merging the partial files");
        return kMergeShortWrite;
    }
    if (currentIndex >= 0) queue.SetState(currentIndex, DownloadState::Completed);
    Trace("\nCompleted : %s ", FileInfoPath(targetPath).c_str());
    return kMergeDone;
}

MergeResult SettleJoinedTarget(const std::string& targetPath, const std::string& url, int* systemError) {
    int ignored = 0;
    int& error = systemError ? *systemError : ignored;
    error = 0;
    // The parts are the only other copy of these bytes: they go only once the target is on disk.
    errno = 0;
    Descriptor target(open(targetPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (target.Get() < 0 || fdatasync(target.Get()) != 0 || fstat(target.Get(), &st) != 0) {
        error = errno;
        Trace("\nError merging the partial files");
        return kMergeShortWrite;
    }

    // Marked complete before the parts go: a crash in between leaves a finished target with
    // leftovers, which the next start of the entry clears away.
    const std::optional<FileInfoRecord> info = ReadFileInfoHeader(FileInfoPath(targetPath));
    RecordDone(target.Get(), targetPath, url, st.st_size, info ? StoredValidator(*info) : 0);
    return kMergeDone;
}

MergeResult MergeParts(const std::string& targetPath, const std::string& url, const PartFiles& parts,
                       int32_t currentIndex, DownloadQueue& queue, int* systemError) {
    const MergeResult joined = JoinParts(targetPath, url, parts, currentIndex, queue, systemError);
    if (joined != kMergeDone) return joined;
    return SettleJoinedTarget(targetPath, url, systemError);
}

}  // namespace tolvane
