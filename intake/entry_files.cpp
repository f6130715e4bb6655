#include "intake/entry_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <cstdio>
#include <memory>

#include "intake/download_folder.h"
#include "platform/trace.h"
#include "platform/trash.h"
#include "tracking/download_lock.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/part_file.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

constexpr long kFileInfoHeaderBytes = 256;
constexpr int32_t kMaxFileInfoText = 512;
// Three fields of 20 bytes, two commas and CR LF make up the 64.
constexpr size_t kTrackingLineBytes = 64;
constexpr size_t kTrackingFieldBytes = 20;

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// lstat makes a symbolic link fail the test instead of being judged by what it points to. size is
// set only on success.
bool IsRegularFile(const std::string& path, off_t& size) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = info.st_size;
    return true;
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// A failed open gives an empty pointer, for which fclose is not called; callers test for it.
File OpenForReading(const std::string& path) { return File(std::fopen(path.c_str(), "rb"), std::fclose); }

// Building the value from single bytes makes it independent of the machine's byte order and of
// alignment. The shifts are done unsigned so that the top byte cannot overflow a signed value.
int32_t LittleEndian(const unsigned char* bytes) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 |
                                static_cast<uint32_t>(bytes[3]) << 24);
}

// Spaces, an optional minus sign, then at least one digit, filling the whole field.
bool IsPaddedNumber(const char* field) {
    size_t i = 0;
    while (i < kTrackingFieldBytes && field[i] == ' ') ++i;
    if (i < kTrackingFieldBytes && field[i] == '-') ++i;
    // Refuses a field of spaces alone, and one whose minus sign is its last character.
    if (i == kTrackingFieldBytes) return false;
    for (; i < kTrackingFieldBytes; ++i) {
        if (field[i] < '0' || field[i] > '9') return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> EntryFilePaths(const std::string& targetPath) {
    return TrackingSetPaths(targetPath);
}

std::vector<std::string> DeleteEntryFiles(const std::string& targetPath, const std::string& url,
                                          const FileRemoval& removal) {
    std::vector<std::string> stayed;
    if (removal.fate == FileFate::Keep) return stayed;
    if (targetPath.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return stayed;
    // A run that holds the download's lock (in this process or another) keeps its files.
    LockResult why = LockResult::Failed;
    int error = 0;
    const std::unique_ptr<DownloadLock> lock = DownloadLock::Take(targetPath, url, why, error);
    if (why == LockResult::Busy) {
        Trace("\nLeft alone, being downloaded: %s", targetPath.c_str());
        return stayed;
    }
    // Taken before anything goes: the file information says whose the set is.
    const OwnFiles own(targetPath, url);
    for (const std::string& path : EntryFilePaths(targetPath)) {
        if (own.Of(path) == Standing::Foreign) {
            Trace("\nLeft alone, not this download's: %s", path.c_str());
            continue;
        }
        if (removal.fate == FileFate::Trash && path != LockPath(targetPath)) {
            struct stat there;
            if (lstat(path.c_str(), &there) != 0) continue;
            int error = 0;
            if (!MoveToTrash(path, removal.homeTrash, nullptr, &error, removal.otherDisks)) {
                Trace("\nLeft in place, no trash took it: %s (%s)", path.c_str(), std::strerror(error));
                stayed.push_back(path);
            }
            continue;
        }
        unlink(path.c_str());
    }
    return stayed;
}

bool IsFileInfoFile(const std::string& path) {
    off_t size = 0;
    if (!EndsWith(path, ".main.ini") || !IsRegularFile(path, size) || size < kFileInfoHeaderBytes) {
        return false;
    }
    File file = OpenForReading(path);
    unsigned char header[kFileInfoHeaderBytes];
    // A short read is refused, so the words below are always taken from a filled header.
    if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header) return false;

    // Words 2, 4 and 5 hold the size in one of its two forms; 6 and 7 the remote file's
    // validator; 8 the range count (0, or 9..24 once ranges were cut); the rest up to 55 are
    // reserved and written as 0.
    FileInfoRecord sizeWords;
    sizeWords.fileSize = LittleEndian(header + 4 * 2);
    sizeWords.fileSizeHigh = LittleEndian(header + 4 * 4);
    sizeWords.sizeMark = LittleEndian(header + 4 * 5);
    if (!StoredFileSize(sizeWords)) return false;
    const int32_t ranges = LittleEndian(header + 4 * 8);
    if (ranges != 0 && (ranges <= kPartCount || ranges > kMaxRanges)) return false;
    for (int word = 9; word < 56; ++word) {
        if (LittleEndian(header + 4 * word) != 0) return false;
    }
    // The ten words hold the lengths of the texts after the header, and together they must account
    // for the file's exact size. Ten texts of 20 bytes need a file of 256 + 200 = 456 bytes; one
    // byte more or less refuses it.
    int64_t expected = kFileInfoHeaderBytes;
    for (int word : {0, 1, 56, 57, 58, 59, 60, 61, 62, 63}) {
        int32_t length = LittleEndian(header + 4 * word);
        if (length < 1 || length > kMaxFileInfoText) return false;
        expected += length;
    }
    return expected == size;
}

bool IsPartTrackingFile(const std::string& path) {
    off_t size = 0;
    // A ".main.ini" name also ends in ".ini", so it is excluded here and left to IsFileInfoFile.
    if (!EndsWith(path, ".ini") || EndsWith(path, ".main.ini")) return false;
    // Range numbers run from 0 to 23, so any digit may end the data file's name.
    char digit = path.size() > 4 ? path[path.size() - 5] : '\0';
    // The character checked is the one just before ".ini": for "x7.ini" it is the 7 at index 1.
    if (digit < '0' || digit > '9') return false;
    if (!IsRegularFile(path, size) || size != static_cast<off_t>(kTrackingLineBytes)) return false;
    File file = OpenForReading(path);
    char line[kTrackingLineBytes];
    if (!file || std::fread(line, 1, sizeof line, file.get()) != sizeof line) return false;
    // The fields start at 0, 21 and 42, with commas at 20 and 41 and the line end at 62 and 63.
    return IsPaddedNumber(line) && line[20] == ',' && IsPaddedNumber(line + 21) && line[41] == ',' &&
           IsPaddedNumber(line + 42) && line[62] == '\r' && line[63] == '\n';
}

std::vector<std::string> RemoveTrackingLeftovers(const std::string& folder) {
    std::vector<std::string> removed;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return removed;
    std::vector<std::string> candidates;
    // Names are collected before anything is unlinked, because readdir makes no promise about
    // entries removed during a scan.
    while (dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (EndsWith(name, ".ini")) candidates.push_back(JoinPath(folder, name));
    }
    for (const std::string& path : candidates) {
        // The extension alone proves nothing, so other programs' .ini files stay unless their
        // content fits one of the layouts.
        if (!IsFileInfoFile(path) && !IsPartTrackingFile(path)) continue;
        Trace("\nFile %s", path.c_str());
        // Only files that were really removed are reported to the caller.
        if (unlink(path.c_str()) == 0) removed.push_back(path);
    }
    return removed;
}

}  // namespace tolvane
