/*
 * Turns a download's tracking record into little-endian bytes on disk and reads meaning back out
 * of its packed words. WriteFileInfo fills a FileInfoRecord through the Store functions, encodes
 * it whole in memory and replaces the file in one pass. Later changes to the completion flag, data
 * layout or range count go through WriteWordAt, which overwrites four bytes at a fixed offset and
 * leaves the rest alone. Those offsets hold only while EncodeFileInfo keeps its field order. The
 * Stored functions work on a record already in memory and touch no file.
 */
#include "tracking/file_info.h"

#include <unistd.h>

#include "platform/trace.h"
#include "tracking/regular_file.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// The file information is written only as a regular file at its own name, never through a link.
FILE* OpenForUpdate(const std::string& path, WriteOpen mode) {
    const int fd = OpenRegularFileForWriting(path, mode);
    if (fd < 0) return nullptr;
    // fdopen does not truncate, so the WriteOpen mode given above alone decides whether old
    // content survives. From here fclose also closes the descriptor; only when fdopen fails must
    // it be closed by hand.
    FILE* file = fdopen(fd, "r+b");
    if (!file) close(fd);
    return file;
}

}  // namespace

bool ReadInt32LE(FILE* file, int32_t& value) {
    unsigned char bytes[4];
    if (fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
    // Widened to unsigned before shifting, since a top byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                    static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    value = static_cast<int32_t>(word);
    return true;
}

void AppendInt32LE(std::string& out, int32_t value) {
    uint32_t word = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((word >> shift) & 0xff));
}

std::optional<int64_t> StoredFileSize(const FileInfoRecord& record) {
    // The layout flag says nothing of the size; any other bit is not this program's.
    const int32_t sizeMark = record.sizeMark & ~kOneDataFileMark;
    if (sizeMark == 0) {
        if (record.fileSizeHigh != 0) return std::nullopt;
        return record.fileSize;
    }
    if (sizeMark != kLargeSizeMark) return std::nullopt;
    // The low half goes through uint32_t first so it is not sign-extended over the high half. For
    // 3221225472 bytes the stored low word is -1073741824 and the high word 0, which join to the
    // right size again.
    const uint64_t size = static_cast<uint64_t>(static_cast<uint32_t>(record.fileSize)) |
                          static_cast<uint64_t>(static_cast<uint32_t>(record.fileSizeHigh)) << 32;
    // Each size has one form: a small one in the long form was not written by this program.
    if (size <= static_cast<uint64_t>(INT32_MAX) || size > static_cast<uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(size);
}

// Assigns the whole size mark, so a layout bit set earlier is lost; set the layout after this
// call.
void StoreFileSize(FileInfoRecord& record, int64_t fileSize) {
    if (fileSize >= 0 && fileSize <= INT32_MAX) {
        record.fileSize = static_cast<int32_t>(fileSize);
        record.fileSizeHigh = 0;
        record.sizeMark = 0;
        return;
    }
    const uint64_t size = static_cast<uint64_t>(fileSize);
    // 5368709120 bytes give a low word of 1073741824 and a high word of 1.
    record.fileSize = static_cast<int32_t>(static_cast<uint32_t>(size));
    record.fileSizeHigh = static_cast<int32_t>(static_cast<uint32_t>(size >> 32));
    record.sizeMark = kLargeSizeMark;
}

uint64_t ValidatorHash(const std::string& validator) {
    if (validator.empty()) return 0;
    // FNV-1a: stable across builds and hosts, which is all a stored fingerprint needs.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : validator) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // 0 is kept for "no validator", so a text that happens to hash to 0 is stored as 1.
    return hash == 0 ? 1 : hash;
}

uint64_t StoredValidator(const FileInfoRecord& record) {
    return static_cast<uint64_t>(static_cast<uint32_t>(record.reservedBlock[0])) |
           static_cast<uint64_t>(static_cast<uint32_t>(record.reservedBlock[1])) << 32;
}

void StoreValidator(FileInfoRecord& record, uint64_t validator) {
    record.reservedBlock[0] = static_cast<int32_t>(static_cast<uint32_t>(validator));
    record.reservedBlock[1] = static_cast<int32_t>(static_cast<uint32_t>(validator >> 32));
}

// Field order fixes the offsets that in-place writes use: four words put completed at 12, then
// fileSizeHigh at 16, sizeMark at 20 and the 50 reserved words from 24 to 223. The eight path
// lengths end the header at 256.
std::string EncodeFileInfo(const FileInfoRecord& record) {
    std::string bytes;
    AppendInt32LE(bytes, static_cast<int32_t>(record.url.size()));
    AppendInt32LE(bytes, static_cast<int32_t>(record.target.size()));
    AppendInt32LE(bytes, record.fileSize);
    AppendInt32LE(bytes, record.completed);
    AppendInt32LE(bytes, record.fileSizeHigh);
    AppendInt32LE(bytes, record.sizeMark);
    for (int32_t word : record.reservedBlock) AppendInt32LE(bytes, word);
    for (const std::string& path : record.partPaths) {
        AppendInt32LE(bytes, static_cast<int32_t>(path.size()));
    }
    bytes += record.url;
    bytes += record.target;
    for (const std::string& path : record.partPaths) bytes += path;
    return bytes;
}

int32_t WriteFileInfo(const std::string& targetPath, const std::string& url,
                      const PartFiles& parts, int64_t fileSize, int32_t completed,
                      uint64_t validator, DataLayout layout) {
    FileInfoRecord record;
    StoreFileSize(record, fileSize);
    // Added with OR so the large-size mark just stored stays: 1 becomes 3, 0 becomes 2.
    if (layout == DataLayout::OneFile) record.sizeMark |= kOneDataFileMark;
    record.completed = completed;
    StoreValidator(record, validator);
    record.url = url;
    record.target = targetPath;
    for (int i = 0; i < kPartCount; ++i) record.partPaths[i] = parts[i].path;
    const std::string bytes = EncodeFileInfo(record);

    FILE* file = OpenForUpdate(FileInfoPath(targetPath), WriteOpen::Truncate);
    if (!file) {
        Trace("\nError creating file info");
        return 1;
    }
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the file only here, so a full disk can show up as a failed fclose
    // after a good fwrite.
    if (fclose(file) != 0) written = false;
    if (!written) {
        // A short file is rejected by the reader, so the next attempt simply starts afresh.
        Trace("\nError creating file info");
        return 1;
    }
    return 0;
}

namespace {

// One word of an existing file, written in place; never creates the file.
bool WriteWordAt(const std::string& path, long offset, int32_t value) {
    FILE* file = OpenForUpdate(path, WriteOpen::Existing);
    if (!file) return false;
    std::string word;
    AppendInt32LE(word, value);
    bool written = fseek(file, offset, SEEK_SET) == 0 &&
                   fwrite(word.data(), 1, word.size(), file) == word.size();
    if (fclose(file) != 0) written = false;
    return written;
}

}  // namespace

int32_t SetCompletionInfo(const std::string& fileInfoPath) {
    if (WriteWordAt(fileInfoPath, kFileInfoCompletedOffset, 1)) return 0;
    Trace("\nError setting completion info");
    return 1;
}

DataLayout StoredDataLayout(const FileInfoRecord& record) {
    return (record.sizeMark & kOneDataFileMark) != 0 ? DataLayout::OneFile : DataLayout::PerRange;
}

int32_t WriteOneDataFileMark(const std::string& fileInfoPath, const FileInfoRecord& record) {
    // The whole word is replaced, so record must carry the size mark the file holds now; a stale
    // one would change how its size is read.
    if (WriteWordAt(fileInfoPath, kFileInfoSizeMarkOffset, record.sizeMark | kOneDataFileMark)) return 0;
    Trace("\nError setting the data layout");
    return 1;
}

int32_t StoredRangeCount(const FileInfoRecord& record) { return record.reservedBlock[2]; }

void StoreRangeCount(FileInfoRecord& record, int32_t count) { record.reservedBlock[2] = count; }

int32_t WriteRangeCount(const std::string& fileInfoPath, int32_t count) {
    // Offset 32 is reservedBlock[2], 24 plus two words of 4 bytes. Only the file changes; a record
    // in memory needs StoreRangeCount as well.
    if (WriteWordAt(fileInfoPath, kFileInfoRangeCountOffset, count)) return 0;
    Trace("\nError setting the range count");
    return 1;
}

}  // namespace tolvane
