#include <algorithm>
#include <cinttypes>
#include <memory>

#include "platform/trace.h"
#include "tracking/data_file.h"
#include "tracking/file_info.h"
#include "tracking/regular_file.h"
#include "tracking/resume_check.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

bool ValidTextLength(int32_t length) {
    const uint32_t unsignedLength = static_cast<uint32_t>(length);
    return unsignedLength != 0 && unsignedLength <= kFileInfoMaxTextLength;
}

// length has passed ValidTextLength, so the read is bounded.
bool ReadText(FILE* file, int32_t length, std::string& text) {
    text.resize(static_cast<size_t>(length));
    return fread(text.data(), 1, text.size(), file) == text.size();
}

// A file that ends before its last field cannot be used; it gets the verdict of a damaged one.
ResumeVerdict Truncated() {
    Trace("\nInvalid Resumption File");
    return FullError;
}

bool ReadHeader(FILE* file, FileInfoRecord& record) {
    if (!ReadInt32LE(file, record.urlLength) || !ReadInt32LE(file, record.targetLength) ||
        !ReadInt32LE(file, record.fileSize) || !ReadInt32LE(file, record.completed)) {
        return false;
    }
    if (!ReadInt32LE(file, record.fileSizeHigh) || !ReadInt32LE(file, record.sizeMark)) return false;
    for (int32_t& word : record.reservedBlock) {
        if (!ReadInt32LE(file, word)) return false;
    }
    return true;
}

}  // namespace

std::optional<FileInfoRecord> ReadFileInfoHeader(const std::string& fileInfoPath) {
    FileHandle file(OpenRegularFileForReading(fileInfoPath), fclose);
    FileInfoRecord record;
    if (!file || !ReadHeader(file.get(), record)) return std::nullopt;
    return record;
}

namespace {

// The ranges of a set whose slow ranges were cut: each numbered file's own line says its range.
// Read in order of their start they must not overlap nor leave the file; a stretch that no
// trusted line covers (a cut interrupted before its new range wrote a line, a range whose line
// is gone) becomes a fresh range under an unused number. Unverified numbers keep an empty path
// unless a stretch takes them; their files are deleted by the caller.
ResumeVerdict ReadCutRanges(const std::string& targetPath, int32_t count, int64_t fileSize,
                            std::optional<uint64_t> sharedLength, RangeFiles& ranges,
                            std::vector<PartStatus>& statuses) {
    RangeFiles found(static_cast<size_t>(count));
    std::vector<PartStatus> status(static_cast<size_t>(count), PartUnverified);
    std::vector<int> trusted;
    for (int i = 0; i < count; ++i) {
        const std::string path = PartDataPath(targetPath, i);
        int64_t startload = 0;
        int64_t endload = 0;
        uint64_t length = 0;
        status[i] = CheckPart(path, startload, endload, length, sharedLength);
        if (status[i] == PartUnverified) continue;
        found[i] = PartFile{startload, endload, path, static_cast<int64_t>(length)};
        trusted.push_back(i);
    }
    std::sort(trusted.begin(), trusted.end(),
              [&](int a, int b) { return found[a].startload < found[b].startload; });
    std::vector<std::pair<int64_t, int64_t>> gaps;
    int64_t next = 0;
    for (int i : trusted) {
        const PartFile& range = found[i];
        if (range.startload < next || range.endload < range.startload || range.endload >= fileSize) {
            Trace("\nRanges do not tile the file (%d)", i);
            return FullError;
        }
        if (range.startload > next) gaps.emplace_back(next, range.startload - 1);
        next = range.endload + 1;
    }
    if (next < fileSize) gaps.emplace_back(next, fileSize - 1);

    int number = 0;
    for (const auto& [first, last] : gaps) {
        while (number < count && status[number] != PartUnverified) ++number;
        if (number >= kMaxRanges) {
            Trace("\nToo many ranges to resume");
            return FullError;
        }
        if (number >= static_cast<int>(found.size())) {
            found.resize(static_cast<size_t>(number) + 1);
            status.resize(static_cast<size_t>(number) + 1, PartUnverified);
        }
        Trace("\nUncovered %" PRId64 "-%" PRId64 " fetched as range %d", first, last, number);
        found[number] = PartFile{first, last, PartDataPath(targetPath, number), 0};
        ++number;
    }
    ranges = std::move(found);
    statuses = std::move(status);
    for (PartStatus s : statuses) {
        if (s == PartUnverified) return PartialError;
    }
    for (PartStatus s : statuses) {
        if (s != PartCompleted) return Resume;
    }
    return AllPartsCompleted;
}

}  // namespace

ResumeVerdict ReadFileInfo(const std::string& targetPath, const std::string& url, PartFiles& parts,
                           int64_t fileSize, PartStatus partsStatus[kPartCount], uint64_t validator) {
    RangeFiles ranges(parts.begin(), parts.end());
    std::vector<PartStatus> statuses;
    const ResumeVerdict verdict =
        ReadRangeInfo(targetPath, url, ranges, fileSize, statuses, validator);
    CopyToEight(ranges, statuses, parts, partsStatus);
    return verdict;
}

void CopyToEight(const RangeFiles& ranges, const std::vector<PartStatus>& statuses,
                 PartFiles& parts, PartStatus partsStatus[kPartCount]) {
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i < ranges.size()) parts[i] = ranges[i];
        partsStatus[i] = i < statuses.size() ? statuses[i] : PartUnverified;
    }
}

ResumeVerdict ReadRangeInfo(const std::string& targetPath, const std::string& url,
                            RangeFiles& ranges, int64_t fileSize,
                            std::vector<PartStatus>& statuses, uint64_t validator) {
    statuses.assign(ranges.size(), PartUnverified);

    FileHandle file(OpenRegularFileForReading(FileInfoPath(targetPath)), fclose);
    if (!file) return FullError;

    FileInfoRecord record;
    if (!ReadHeader(file.get(), record)) return Truncated();
    const std::optional<int64_t> storedSize = StoredFileSize(record);
    // Words in neither size form: the low word alone still decides a mismatch, as it always did.
    if (storedSize ? *storedSize != fileSize : record.fileSize != static_cast<int32_t>(fileSize)) {
        Trace("\nFile size does not match");
        return FullError;
    }
    Trace("\nFile size match!");
    if (!storedSize) {
        Trace("\nInvalid Resumption File");
        return FullError;
    }
    if (!ValidTextLength(record.urlLength) || !ValidTextLength(record.targetLength)) {
        Trace("\nInvalid URL or File Length");
        return FullError;
    }
    for (int i = 0; i < kPartCount; ++i) {
        if (!ReadInt32LE(file.get(), record.partPathLength[i])) return Truncated();
        if (!ValidTextLength(record.partPathLength[i])) {
            Trace("\nInvalid Partial File Length (%d)", i);
            return FullError;
        }
    }
    if (!ReadText(file.get(), record.urlLength, record.url)) return Truncated();
    if (record.url != url) {
        Trace("\nURL does not match. Creating a new download session.");
        return FullError;
    }
    // The stored target path is informative only: the file's own name already ties it to the target.
    if (!ReadText(file.get(), record.targetLength, record.target)) return Truncated();
    // Same URL and size, but another file behind them: its old parts must not be mixed in. When
    // either side has no validator there is nothing to compare.
    const uint64_t stored = StoredValidator(record);
    if (validator != 0 && stored != 0 && stored != validator) {
        Trace("\nRemote file changed. Creating a new download session.");
        return FullError;
    }

    if (record.completed != 0) {
        const uint64_t xlen = GetFileLength(targetPath);
        Trace("\nxlen %" PRIu64, xlen);
        if (xlen == static_cast<uint64_t>(fileSize)) {
            Trace("\nFile Download Already Completed !");
            return AlreadyCompleted;
        }
        Trace("\nCompleted file size does not match!");
    }
    const int32_t count = StoredRangeCount(record);
    if (count != 0 && (count <= kPartCount || count > kMaxRanges)) {
        Trace("\nInvalid Resumption File");
        return FullError;
    }

    for (int i = 0; i < kPartCount; ++i) {
        std::string& stored = record.partPaths[i];
        if (!ReadText(file.get(), record.partPathLength[i], stored)) return Truncated();
        // Only the part's own file is ever trusted. A stored path naming anything else (another
        // folder, "../", a file of another download) would have it measured now and resumed,
        // written and deleted later, so such a file is not this target's and is started afresh.
        if (stored != PartDataPath(targetPath, i)) {
            Trace("\nInvalid Partial File Path (%d)", i);
            return FullError;
        }
    }
    // The one data file of a set that has it; an earlier build's set keeps a file per range.
    std::optional<uint64_t> sharedLength;
    if (StoredDataLayout(record) == DataLayout::OneFile) {
        sharedLength = GetFileLength(DataFilePath(targetPath));
    }
    if (count != 0) {
        return ReadCutRanges(targetPath, count, fileSize, sharedLength, ranges, statuses);
    }
    for (int i = 0; i < kPartCount; ++i) {
        const std::string& stored = record.partPaths[i];
        PartFile& part = ranges[i];
        int64_t startload = 0;
        int64_t endload = 0;
        uint64_t length = 0;
        statuses[i] = CheckPart(stored, startload, endload, length, sharedLength);
        if (statuses[i] == PartUnverified) continue;
        if (startload != part.startload || endload != part.endload) {
            Trace("\nStartLoad and Endload does not match");
            return FullError;
        }
        // The stored path equals the planned one, so the part's path already names it.
        part.bytesDone = static_cast<int64_t>(length);
    }

    for (int i = 0; i < kPartCount; ++i) {
        if (statuses[i] == PartUnverified) {
            Trace("\nUnable to verify Part %d.", i);
            return PartialError;
        }
    }
    for (int i = 0; i < kPartCount; ++i) {
        if (statuses[i] != PartCompleted) return Resume;
    }
    return AllPartsCompleted;
}

}  // namespace tolvane
