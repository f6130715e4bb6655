#include "tracking/merge_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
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

private:
    int fd_;
};

enum class CopyResult { Done, ReadFailed, EndedEarly, ShortWrite };

// Through a buffer, for file systems where copy_file_range does not work between the two files.
CopyResult CopyThroughBuffer(int part, off_t from, int target, off_t to, int64_t length, int& error) {
    std::vector<char> buffer(kCopyBufferSize);
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(length, kCopyBufferSize));
        const ssize_t got = pread(part, buffer.data(), want, from);
        if (got == 0) return CopyResult::EndedEarly;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return CopyResult::ReadFailed;
        }
        for (ssize_t at = 0; at < got;) {
            const ssize_t put = pwrite(target, buffer.data() + at, static_cast<size_t>(got - at), to);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = put < 0 ? errno : ENOSPC;
                return CopyResult::ShortWrite;
            }
            at += put;
            to += put;
        }
        from += got;
        length -= got;
    }
    return CopyResult::Done;
}

// Copies exactly length bytes from offset from of the part to offset to of the target. The
// kernel copies (or shares the blocks, where the file system can), so the bytes never pass
// through this process.
CopyResult CopyRange(int part, off_t from, int target, off_t to, int64_t length, int& error) {
    bool first = true;
    while (length > 0) {
        const ssize_t copied =
            copy_file_range(part, &from, target, &to, static_cast<size_t>(length), 0);
        if (copied > 0) {
            length -= copied;
            first = false;
            continue;
        }
        if (copied == 0) return CopyResult::EndedEarly;
        if (errno == EINTR) continue;
        if (first && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            return CopyThroughBuffer(part, from, target, to, length, error);
        }
        // A full disk or a file size limit, mostly; the kernel does not tell which side failed.
        error = errno;
        return CopyResult::ShortWrite;
    }
    return CopyResult::Done;
}

// The parts must tile the file from its first byte, so their lengths add up to its size.
bool PartsTileTheFile(const RangeFiles& parts, int64_t& fileSize) {
    if (parts.empty()) return false;
    int64_t next = 0;
    for (const PartFile& part : parts) {
        if (part.path.empty() || part.startload != next || part.Length() < 0) return false;
        next += part.Length();
    }
    fileSize = next;
    return true;
}

// Bytes of a range the target already holds count from the start of its data file, so a range
// is one data file from one start, whatever its end becomes.
bool SameRange(const std::string& path, int64_t startload, const std::string& otherPath,
               int64_t otherStart) {
    return startload == otherStart && path == otherPath;
}

}  // namespace

TargetJoin::TargetJoin(std::string targetPath, std::string url, int64_t fileSize)
    : targetPath_(std::move(targetPath)), url_(std::move(url)), fileSize_(fileSize) {}

TargetJoin::~TargetJoin() {
    if (fd_ >= 0) close(fd_);
}

MergeResult TargetJoin::Fail(MergeResult result, int error) {
    if (failed_ == kMergeDone) {
        failed_ = result;
        error_ = error;
    }
    return failed_;
}

MergeResult TargetJoin::OpenTarget() {
    // Naming keeps other files off the target; one that got there anyway is not overwritten.
    const OwnFiles own(targetPath_, url_);
    if (own.Of(targetPath_) == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", targetPath_.c_str());
        Trace("\nError creating save file");
        return Fail(kMergeCannotCreateTarget, EEXIST);
    }
    errno = 0;
    // A link planted at the target's name is refused, not followed to a file elsewhere.
    fd_ = OpenRegularFileForWriting(targetPath_, WriteOpen::Keep);
    if (fd_ < 0) {
        Trace("\nError creating save file");
        return Fail(kMergeCannotCreateTarget, errno);
    }
    MarkOwnFile(targetPath_, url_);
    // Until it is settled again, the target is not a finished download: the mark goes before
    // any byte changes. What an earlier attempt joined is not trusted; every range comes again.
    RemoveCompletionMark(fd_);
    Trace("\nMerging Files");
    // At its full length from the start, so a file system that cannot hold it says so now.
    errno = 0;
    if (ftruncate(fd_, 0) != 0 || ftruncate(fd_, static_cast<off_t>(fileSize_)) != 0) {
        Trace("\nError merging the partial files");
        return Fail(kMergeShortWrite, errno);
    }
    return kMergeDone;
}

MergeResult TargetJoin::Add(const PartFile& part, bool finished, int64_t minStep) {
    if (failed_ != kMergeDone) return failed_;
    if (part.path.empty() || part.Length() < 0 || part.startload < 0 ||
        part.endload >= fileSize_) {
        Trace("\nError opening partial file");
        return Fail(kMergeCannotReadPart, 0);
    }
    auto at = std::find_if(ranges_.begin(), ranges_.end(), [&](const Range& r) {
        return SameRange(r.path, r.startload, part.path, part.startload);
    });
    if (at == ranges_.end()) at = ranges_.insert(ranges_.end(), Range{part.path, part.startload});
    Range& range = *at;
    if (range.finished) return kMergeDone;
    range.endload = part.endload;
    // Never more than the range, and never a byte the count does not vouch for.
    const int64_t wanted = finished ? part.Length() : std::min(part.bytesDone, part.Length());
    if (wanted <= range.copied || (!finished && wanted - range.copied < minStep)) {
        // Every byte copied is the remote file's byte at its offset, whatever the range's end.
        range.finished = finished && wanted <= range.copied;
        return kMergeDone;
    }
    if (finished) {
        // A finished range gives exactly its length; a shorter data file is not finished.
        const std::optional<uint64_t> length = RegularFileLength(part.path);
        if (!length || *length < static_cast<uint64_t>(part.Length())) {
            Trace("\nPartial file %s is shorter than its range", part.path.c_str());
            return Fail(kMergePartShort, 0);
        }
    }
    if (fd_ < 0 && OpenTarget() != kMergeDone) return failed_;

    errno = 0;
    FileHandle data(OpenRegularFileForReading(part.path), fclose);
    if (!data) {
        Trace("\nError opening partial file");
        return Fail(kMergeCannotReadPart, errno);
    }
    int error = 0;
    const int64_t length = wanted - range.copied;
    switch (CopyRange(fileno(data.get()), static_cast<off_t>(range.copied), fd_,
                      static_cast<off_t>(part.startload + range.copied), length, error)) {
        case CopyResult::Done:
            break;
        case CopyResult::EndedEarly:
            Trace("\nPartial file %s is shorter than its range", part.path.c_str());
            return Fail(kMergePartShort, 0);
        case CopyResult::ReadFailed:
            Trace("\nError reading partial file");
            return Fail(kMergeCannotReadPart, error);
        case CopyResult::ShortWrite:
            Trace("\nError merging the partial files");
            return Fail(kMergeShortWrite, error);
    }
    // The disk starts on these bytes now, so the sync at the end finds little left to write.
    sync_file_range(fd_, static_cast<off_t>(part.startload + range.copied),
                    static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
    range.copied = wanted;
    range.finished = finished;
    return kMergeDone;
}

bool TargetJoin::Whole() const {
    std::vector<const Range*> finished;
    for (const Range& range : ranges_) {
        if (range.finished) finished.push_back(&range);
    }
    std::sort(finished.begin(), finished.end(),
              [](const Range* a, const Range* b) { return a->startload < b->startload; });
    int64_t next = 0;
    for (const Range* range : finished) {
        if (range->startload != next) return false;
        next = range->endload + 1;
    }
    return next == fileSize_;
}

MergeResult TargetJoin::Finish(int32_t currentIndex, DownloadQueue& queue) {
    if (failed_ != kMergeDone) return failed_;
    if (!Whole()) {
        Trace("\nThe finished parts do not cover the file");
        return Fail(kMergePartShort, 0);
    }
    // An empty file has no range to make the target.
    if (fd_ < 0 && OpenTarget() != kMergeDone) return failed_;
    // The target must hold exactly the file and close without error before the entry may say
    // Completed. It is not on disk yet: until SettleJoinedTarget the parts stay, and nothing
    // says completed, so a crash now leaves a set whose next start joins the parts again.
    struct stat st {};
    errno = 0;
    const bool exact = fstat(fd_, &st) == 0 && st.st_size == fileSize_;
    int error = exact ? 0 : errno;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && error == 0) error = errno;
    if (!exact || error != 0) {
        Trace("\nError merging the partial files");
        return Fail(kMergeShortWrite, error);
    }
    if (currentIndex >= 0) queue.SetState(currentIndex, DownloadState::Completed);
    Trace("\nCompleted : %s ", FileInfoPath(targetPath_).c_str());
    return kMergeDone;
}

MergeResult JoinParts(const std::string& targetPath, const std::string& url, const PartFiles& parts,
                      int32_t currentIndex, DownloadQueue& queue, int* systemError) {
    // Eight parts, each with its file: one without a path is not joined around.
    for (const PartFile& part : parts) {
        if (part.path.empty()) {
            Trace("\nError opening partial file");
            return kMergeCannotReadPart;
        }
    }
    return JoinRanges(targetPath, url, RangeFiles(parts.begin(), parts.end()), currentIndex, queue,
                      systemError);
}

MergeResult JoinRanges(const std::string& targetPath, const std::string& url,
                       const RangeFiles& numbered, int32_t currentIndex, DownloadQueue& queue,
                       int* systemError) {
    // Joined in order of their start, whatever their numbers; a number left unused has no path.
    RangeFiles parts;
    for (const PartFile& range : numbered) {
        if (!range.path.empty()) parts.push_back(range);
    }
    std::stable_sort(parts.begin(), parts.end(), [](const PartFile& a, const PartFile& b) {
        return a.startload < b.startload;
    });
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
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::optional<uint64_t> length = RegularFileLength(parts[i].path);
        if (!length || *length < static_cast<uint64_t>(parts[i].Length())) {
            Trace("\nPartial file %d is shorter than its range", static_cast<int>(i));
            return kMergePartShort;
        }
    }
    TargetJoin join(targetPath, url, fileSize);
    MergeResult result = kMergeDone;
    for (const PartFile& part : parts) {
        result = join.Add(part, true);
        if (result != kMergeDone) break;
    }
    if (result == kMergeDone) result = join.Finish(currentIndex, queue);
    error = join.SystemError();
    return result;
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
