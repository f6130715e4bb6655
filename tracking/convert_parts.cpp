/*
 * Gathers a set's range files into one data file in steps that each rest on the one before: bytes
 * copied and flushed, lines rewritten, file information marked, range files unlinked. Every
 * failure returns before the unlinking, so the range files are still there to copy from again.
 * Ranges with no path or an unverified status are passed over by both loops. The copy helpers
 * carry explicit offsets, so no descriptor's file position matters.
 */
#include "tracking/convert_parts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "platform/descriptor.h"
#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/regular_file.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// Used only where the kernel cannot copy between the two files itself.
constexpr size_t kCopyBufferSize = 128 * 1024;

bool CopyThroughBuffer(int from, off_t fromOffset, int to, off_t toOffset, int64_t length) {
    std::vector<char> buffer(kCopyBufferSize);
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(length, kCopyBufferSize));
        const ssize_t got = pread(from, buffer.data(), want, fromOffset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        // pwrite may take less than it was given, so the rest is offered again: of 131072 bytes
        // read, a write of 100000 leaves 31072 for the next pass.
        for (ssize_t at = 0; at < got;) {
            const ssize_t put = pwrite(to, buffer.data() + at, static_cast<size_t>(got - at), toOffset);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            at += put;
            toOffset += put;
        }
        fromOffset += got;
        length -= got;
    }
    return true;
}

// Exactly length bytes from the start of a range file to offset to of the data file, in the
// kernel where it can.
bool CopyRange(int from, int to, off_t toOffset, int64_t length) {
    off_t fromOffset = 0;
    bool first = true;
    while (length > 0) {
        const ssize_t copied =
            copy_file_range(from, &fromOffset, to, &toOffset, static_cast<size_t>(length), 0);
        if (copied > 0) {
            // The kernel has already advanced both offsets through their pointers; only the
            // remaining length is kept here.
            length -= copied;
            first = false;
            continue;
        }
        // Zero means the range file ended before length bytes were copied, so the conversion must
        // stop before a line counts the missing ones.
        if (copied == 0) return false;
        if (errno == EINTR) continue;
        // These errors select the buffer only while nothing has been copied, when both offsets are
        // still where they began. After a first chunk they fail the copy.
        if (first && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            return CopyThroughBuffer(from, fromOffset, to, toOffset, length);
        }
        return false;
    }
    return true;
}

}  // namespace

bool ConvertPartFiles(const std::string& targetPath, const std::string& url,
                      const RangeFiles& ranges, const std::vector<PartStatus>& statuses) {
    const std::string infoPath = FileInfoPath(targetPath);
    const std::optional<FileInfoRecord> info = ReadFileInfoHeader(infoPath);
    if (!info) return false;
    const OwnFiles own(targetPath, url);
    const std::string dataPath = DataFilePath(targetPath);
    if (own.Of(dataPath) == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", dataPath.c_str());
        return false;
    }
    Trace("\nMoving the partial files into %s", dataPath.c_str());
    Descriptor data(OpenRegularFileForWriting(dataPath, WriteOpen::Keep));
    if (data.Get() < 0) return false;
    MarkOwnFile(dataPath, url);
    // A mark left here would vouch for contents that are about to change, so it goes before the
    // first byte is written.
    RemoveCompletionMark(data.Get());

    // 1. The counted bytes, each at its offset, then on disk.
    for (size_t i = 0; i < ranges.size(); ++i) {
        const PartFile& range = ranges[i];
        if (range.path.empty() || i >= statuses.size() || statuses[i] == PartUnverified) continue;
        // Nothing to copy for a count of zero, but the second loop still rewrites this range's
        // line.
        if (range.bytesDone <= 0) continue;
        Descriptor part(open(range.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        // A range starting at 20 with 4 counted bytes has bytes 0 to 3 of its own file placed at
        // 20 to 23.
        if (part.Get() < 0 || !CopyRange(part.Get(), data.Get(), static_cast<off_t>(range.startload),
                                         range.bytesDone)) {
            Trace("\nError reading partial file");
            return false;
        }
    }
    // The range files are deleted further down, so the copy has to survive a power loss before
    // anything relies on it.
    if (fdatasync(data.Get()) != 0) return false;

    // 2. Each line counts no more than was moved (a longer count than its file held stays out).
    for (size_t i = 0; i < ranges.size(); ++i) {
        const PartFile& range = ranges[i];
        if (range.path.empty() || i >= statuses.size() || statuses[i] == PartUnverified) continue;
        std::unique_ptr<TrackingFile> line(OpenTrackingFile(PartTrackingPath(range.path)));
        if (!line) return false;
        WriteTrackingLine(line.get(), range.startload, range.endload, range.bytesDone);
    }

    // 3. The set says where its bytes are now; from here on the old files are only leftovers.
    if (WriteOneDataFileMark(infoPath, *info) != 0) return false;
    // Runs over every possible range number, not just those in ranges, so leftovers of unlisted
    // ranges go too.
    for (int i = 0; i < kMaxRanges; ++i) {
        const std::string old = PartDataPath(targetPath, i);
        if (own.Of(old) == Standing::Own || own.Of(old) == Standing::Unproven) unlink(old.c_str());
    }
    return true;
}

}  // namespace tolvane
