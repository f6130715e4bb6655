#include "tracking/own_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tracking/file_info.h"
#include "tracking/regular_file.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

using NameSet = std::unordered_set<std::string>;

// A listing answers for a name only where names are compared byte for byte: a folder that folds
// letter case (vfat, exfat, ntfs, a case-folding ext4 folder) finds "X.BIN3" at "x.bin3".
bool ComparesNamesExactly(int folder) {
    struct statfs fs {};
    if (fstatfs(folder, &fs) != 0) return false;
    switch (fs.f_type) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
        break;
    default:
        return false;
    }
    int flags = 0;
    return ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) == 0;
}

// The paths of the folder that begin with the target's path, from one listing of the folder; none
// when the folder is too large for that to be cheaper than a look at each of the set's names, or
// cannot be listed. Most names of a set hold nothing, and each look at an absent name costs as
// much as reading a few hundred entries of a folder.
std::optional<NameSet> ListedBeside(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? std::string() : folder;
    const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return std::nullopt;
    struct stat info;
    if (fstat(dirfd(dir.get()), &info) != 0 || info.st_size > kListedFolderMaxBytes ||
        !ComparesNamesExactly(dirfd(dir.get()))) {
        return std::nullopt;
    }
    NameSet names;
    while (const dirent* entry = readdir(dir.get())) {
        if (std::string_view(entry->d_name).starts_with(base)) names.insert(prefix + entry->d_name);
    }
    return names;
}

// False only when the listing, if there is one, shows nothing at path.
bool MayExist(const std::optional<NameSet>& listed, const std::string& path) {
    return !listed || listed->contains(path);
}

void DeleteIfNotForeign(const OwnFiles& own, const std::string& path) {
    const Standing standing = own.Of(path);
    // Most of a target's names hold nothing: the look that tells so is the only call they cost.
    if (standing == Standing::Free) return;
    if (standing == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", path.c_str());
        return;
    }
    unlink(path.c_str());
}

}  // namespace

bool FileInfoNamesUrl(const std::string& targetPath, const std::string& url) {
    FileHandle file(OpenRegularFileForReading(FileInfoPath(targetPath)), fclose);
    if (!file) return false;
    int32_t urlLength = 0;
    if (!ReadInt32LE(file.get(), urlLength)) return false;
    if (urlLength < 1 || static_cast<uint32_t>(urlLength) > kFileInfoMaxTextLength) return false;
    if (static_cast<size_t>(urlLength) != url.size()) return false;
    if (fseek(file.get(), static_cast<long>(kFileInfoHeaderSize), SEEK_SET) != 0) return false;
    std::string stored(url.size(), '\0');
    if (fread(stored.data(), 1, stored.size(), file.get()) != stored.size()) return false;
    return stored == url;
}

OwnFiles::OwnFiles(const std::string& targetPath, const std::string& url)
    : target_(targetPath), url_(url), namedByFileInfo_(FileInfoNamesUrl(targetPath, url)) {
    lockedForUrl_ = LockNamesUrl();
}

bool OwnFiles::LockNamesUrl() const {
    std::string origin;
    return ReadOriginUrl(LockPath(target_), origin) == OriginStatus::Recorded && origin == url_;
}

Standing OwnFiles::Of(const std::string& path) const {
    if (!Exists(path)) return Standing::Free;
    // A recorded origin is the file's own word and wins; a file information naming this URL
    // vouches for the rest of its set.
    std::string origin;
    const OriginStatus status = ReadOriginUrl(path, origin);
    // Gone between the two looks (a run that finished removed it).
    if (status == OriginStatus::Failed && !Exists(path)) return Standing::Free;
    if (status == OriginStatus::Recorded) return origin == url_ ? Standing::Own : Standing::Foreign;
    if (namedByFileInfo_) return Standing::Own;
    return status == OriginStatus::NotSupported ? Standing::Unproven : Standing::Foreign;
}

bool OwnFiles::FreeForNewDownload(bool targetHeldByEntry) const {
    const std::optional<NameSet> listed = ListedBeside(target_);
    for (const std::string& path : TrackingSetPaths(target_)) {
        if (targetHeldByEntry && path == target_) continue;
        if (!MayExist(listed, path)) continue;
        Standing standing = Of(path);
        // A run of this URL makes a file a moment before it marks it: beside a lock naming the
        // URL, a file without an origin is taken for that run's, so a second run of the same
        // download picks the same name (and finds it locked) instead of a numbered one. The lock
        // is looked at again here: that run takes it before it makes any file, possibly after
        // this object was made.
        std::string origin;
        if (standing == Standing::Foreign &&
            ReadOriginUrl(path, origin) == OriginStatus::Absent &&
            (lockedForUrl_ || LockNamesUrl())) {
            standing = Standing::Own;
        }
        if (standing != Standing::Free && standing != Standing::Own) return false;
    }
    return true;
}

std::optional<std::string> OwnFiles::FirstForeignName() const {
    const std::optional<NameSet> listed = ListedBeside(target_);
    for (const std::string& path : TrackingSetPaths(target_)) {
        if (MayExist(listed, path) && Of(path) == Standing::Foreign) return path;
    }
    return std::nullopt;
}

void DeleteOwnPartFiles(const OwnFiles& own, int part) {
    const std::string dataPath = PartDataPath(own.Target(), part);
    DeleteIfNotForeign(own, dataPath);
    DeleteIfNotForeign(own, PartTrackingPath(dataPath));
}

void DeleteOwnRangedFiles(const OwnFiles& own) {
    const std::string infoPath = FileInfoPath(own.Target());
    // Without a file information the data file is the one connection's own unfinished file,
    // which it resumes or begins again itself.
    const bool multipart = Exists(infoPath);
    const std::optional<NameSet> listed = ListedBeside(own.Target());
    for (int i = 0; i < kMaxRanges; ++i) {
        const std::string partPath = PartDataPath(own.Target(), i);
        for (const std::string& path : {partPath, PartTrackingPath(partPath)}) {
            if (MayExist(listed, path)) DeleteIfNotForeign(own, path);
        }
    }
    const std::string dataPath = DataFilePath(own.Target());
    if (multipart) DeleteIfNotForeign(own, dataPath);
    DeleteIfNotForeign(own, infoPath);
}

void ForgetPartialDownload(const std::string& targetPath, const std::string& url) {
    const std::string infoPath = FileInfoPath(targetPath);
    if (Exists(infoPath)) DeleteIfNotForeign(OwnFiles(targetPath, url), infoPath);
}

void MarkOwnFile(const std::string& path, const std::string& url) {
    // An empty origin would name no download and make the file a stranger to its own.
    if (url.empty()) return;
    if (WriteOriginUrl(path, url) == OriginStatus::Failed) {
        Trace("\nUnable to record the origin of %s", path.c_str());
    }
}

bool PlaceMarkedFile(const std::string& path, const std::string& url) {
    if (url.empty()) return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return false;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const bool placed = WriteOriginUrl(self, url) == OriginStatus::Recorded &&
                        linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    close(fd);
    return placed;
}

}  // namespace tolvane
