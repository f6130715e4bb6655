#include "tracking/download_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tracking/own_files.h"
#include "tracking/regular_file.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// A holder that lets go removes the file; a taker that locked the removed file tries the new one.
constexpr int kAttempts = 8;

bool SameFile(const std::string& path, dev_t device, ino_t inode) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// Makes the missing lock file with its origin already on it, so no one (a second run naming its
// target) ever sees it unmarked: made unnamed in the folder, marked, then given its name. Where
// the folder cannot make unnamed files, or the name was taken meanwhile, nothing is placed and
// the file is made (or opened) as usual. The inode of a file placed with its mark on goes to
// placed, so taking it need not mark it again.
void PlaceMarkedLockFile(const std::string& path, const std::string& url, ino_t& placed) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const bool marked = WriteOriginUrl(self, url) == OriginStatus::Recorded;
    struct stat st {};
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 && marked &&
        fstat(fd, &st) == 0) {
        placed = st.st_ino;
    }
    close(fd);
}

}  // namespace

DownloadLock::DownloadLock(std::string path, int fd, dev_t device, ino_t inode)
    : path_(std::move(path)), fd_(fd), device_(device), inode_(inode) {}

DownloadLock::~DownloadLock() {
    // Only while it is still the file this holder locked; a taker waiting on it then sees it gone.
    if (SameFile(path_, device_, inode_)) unlink(path_.c_str());
    close(fd_);
}

std::unique_ptr<DownloadLock> DownloadLock::Take(const std::string& targetPath,
                                                 const std::string& url, LockResult& why,
                                                 int& error) {
    const std::string path = LockPath(targetPath);
    error = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (OwnFiles(targetPath, url).Of(path) == Standing::Foreign) {
            Trace("\nLeft alone, not this download's: %s", path.c_str());
            why = LockResult::Foreign;
            return nullptr;
        }
        struct stat there {};
        ino_t placed = 0;
        if (lstat(path.c_str(), &there) != 0 && errno == ENOENT) PlaceMarkedLockFile(path, url, placed);
        const int fd = OpenRegularFileForWriting(path, WriteOpen::Keep);
        if (fd < 0) {
            error = errno;
            why = LockResult::Failed;
            return nullptr;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            close(fd);
            why = error == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
            return nullptr;
        }
        struct stat st {};
        if (fstat(fd, &st) == 0 && SameFile(path, st.st_dev, st.st_ino)) {
            if (placed == 0 || st.st_ino != placed) MarkOwnFile(path, url);
            why = LockResult::Taken;
            return std::unique_ptr<DownloadLock>(new DownloadLock(path, fd, st.st_dev, st.st_ino));
        }
        close(fd);
    }
    error = EAGAIN;
    why = LockResult::Failed;
    return nullptr;
}

}  // namespace tolvane
