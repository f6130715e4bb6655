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

ResumeVerdict ReadFileInfo(const std::string& targetPath, const std::string& url, PartFiles& parts,
                           int64_t fileSize, PartStatus partsStatus[kPartCount], uint64_t validator) {
    for (int i = 0; i < kPartCount; ++i) partsStatus[i] = PartUnverified;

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
        PartFile& part = parts[i];
        int64_t startload = 0;
        int64_t endload = 0;
        uint64_t length = 0;
        partsStatus[i] = CheckPart(stored, startload, endload, length);
        if (partsStatus[i] == PartUnverified) continue;
        if (startload != part.startload || endload != part.endload) {
            Trace("\nStartLoad and Endload does not match");
            return FullError;
        }
        // The stored path equals the planned one, so the part's path already names it.
        part.bytesDone = static_cast<int64_t>(length);
    }

    for (int i = 0; i < kPartCount; ++i) {
        if (partsStatus[i] == PartUnverified) {
            Trace("\nUnable to verify Part %d.", i);
            return PartialError;
        }
    }
    for (int i = 0; i < kPartCount; ++i) {
        if (partsStatus[i] != PartCompleted) return Resume;
    }
    return AllPartsCompleted;
}

}  // namespace tolvane
