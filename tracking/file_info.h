#pragma once
// The file-information file beside a multipart target (target + ".main.ini"): what was being
// downloaded, how big it is, where its parts live, and whether they were already merged.
// Layout and byte order are described in docs/file-formats.md.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "tracking/part_file.h"

namespace tolvane {

// Fixed part of the file; the texts follow it.
constexpr size_t kFileInfoHeaderSize = 256;
constexpr long kFileInfoCompletedOffset = 12;
constexpr int kFileInfoReservedWords = 50;
// Longest URL, target path or part path text the reader accepts.
constexpr uint32_t kFileInfoMaxTextLength = 512;

// The file's content. Lengths count bytes of text without terminator; the texts follow the
// fixed header in the order url, target, partPaths[0..7], with nothing between them.
struct FileInfoRecord {
    int32_t urlLength = 0;
    int32_t targetLength = 0;
    // The remote file's length in three words (StoredFileSize): a size below 2^31 is fileSize
    // alone with the two words after it 0, as it always was; a larger one keeps its low half in
    // fileSize, its high half at offset 16 and kLargeSizeMark at offset 20, which a reader that
    // insists on zeros there refuses instead of misreading.
    int32_t fileSize = 0;
    int32_t completed = 0;  // 1 once the parts were merged into the target
    int32_t fileSizeHigh = 0;  // offset 16
    int32_t sizeMark = 0;      // offset 20
    // Offset 24. Words 0 and 1 hold the remote file's validator (StoredValidator); the rest are
    // written as 0 and ignored.
    int32_t reservedBlock[kFileInfoReservedWords] = {};
    int32_t partPathLength[kPartCount] = {};
    std::string url;
    std::string target;
    std::string partPaths[kPartCount];
};

constexpr int32_t kLargeSizeMark = 1;
// Added to the size mark (offset 20) when the download keeps its bytes in one data file,
// <target>.part, instead of one file per range. Earlier builds accept only 0 or 1 there, so they
// take such a set for a damaged one and start afresh instead of joining files that do not exist.
constexpr int32_t kOneDataFileMark = 2;
constexpr long kFileInfoSizeMarkOffset = 20;

// Where the downloaded bytes of a set live.
enum class DataLayout {
    OneFile,   // <target>.part, each range at its offset in the remote file
    PerRange,  // <target>0 .. <target>23, each holding its range from its first byte (earlier builds)
};
DataLayout StoredDataLayout(const FileInfoRecord& record);
// Rewrites the size mark of an existing file information in place so that it names the one data
// file (one 4-byte write). Returns 0, or 1 when it cannot be written.
int32_t WriteOneDataFileMark(const std::string& fileInfoPath, const FileInfoRecord& record);

// Reserved word 2 (offset 32): 0 while the download holds the eight ranges it started with; the
// number of ranges (9 to kMaxRanges) once a slow range was cut in two. Files <target>8 and on
// exist only then.
constexpr long kFileInfoRangeCountOffset = 32;
int32_t StoredRangeCount(const FileInfoRecord& record);
void StoreRangeCount(FileInfoRecord& record, int32_t count);
// Rewrites the range-count word of an existing file information in place, with one 4-byte write,
// so a kill leaves either the old or the new word. Returns 0, or 1 when it cannot be written.
int32_t WriteRangeCount(const std::string& fileInfoPath, int32_t count);

// The size the words describe, or nothing when they follow neither form (the file is then not
// trusted). StoreFileSize writes the one form a size has.
std::optional<int64_t> StoredFileSize(const FileInfoRecord& record);
void StoreFileSize(FileInfoRecord& record, int64_t fileSize);

// A 64-bit hash of the validator the server gave for the file (its strong ETag, else its
// Last-Modified date), so a resume can tell the same file from a replaced one of the same size.
// 0 means "no validator": empty text, and every file written before validators were kept.
uint64_t ValidatorHash(const std::string& validator);
uint64_t StoredValidator(const FileInfoRecord& record);
void StoreValidator(FileInfoRecord& record, uint64_t validator);

// The bytes of a record, field by field in little-endian order. The lengths written are the
// lengths of the texts, whatever the length fields say.
std::string EncodeFileInfo(const FileInfoRecord& record);

// Creates or truncates target + ".main.ini" and writes the record for this download: URL, target
// path, size, completion flag, validator hash and the path of each part (an empty path is
// stored as it is, and the reader rejects it). Returns 0, or 1 after the trace
// "\nError creating file info".
int32_t WriteFileInfo(const std::string& targetPath, const std::string& url,
                      const PartFiles& parts, int64_t fileSize, int32_t completed,
                      uint64_t validator = 0, DataLayout layout = DataLayout::OneFile);

// The fixed header of the file information at fileInfoPath (no texts), or nothing when the
// file is not a readable regular file that long.
std::optional<FileInfoRecord> ReadFileInfoHeader(const std::string& fileInfoPath);

// Sets the completion flag of an existing file-information file to 1; never creates one.
// Returns 0, or 1 after the trace "\nError setting completion info".
int32_t SetCompletionInfo(const std::string& fileInfoPath);

// Little-endian 32-bit words, byte by byte so the host's order does not matter.
bool ReadInt32LE(FILE* file, int32_t& value);
void AppendInt32LE(std::string& out, int32_t value);

}  // namespace tolvane
