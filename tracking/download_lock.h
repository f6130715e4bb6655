#pragma once
// One download, one owner. A start holds an exclusive lock on the file <target>.lock beside its
// target until the download ends; a second run of the same download (another process, the
// command-line client beside the window) finds it taken and touches none of the files. The lock
// file is one of the download's own names and goes when its holder lets go, so a finished
// download leaves only its target.

#include <sys/types.h>

#include <memory>
#include <string>

namespace tolvane {

enum class LockResult {
    Taken,
    Busy,     // another run holds it
    Foreign,  // a file at the lock's name is not this download's
    Failed,   // the lock file could not be made or locked; the error says why
};

class DownloadLock {
public:
    // The lock of url's download into targetPath, or null with why (and the system's error for
    // Failed). Never waits.
    static std::unique_ptr<DownloadLock> Take(const std::string& targetPath, const std::string& url,
                                              LockResult& why, int& error);
    // Removes the lock file while still holding it, then lets go.
    ~DownloadLock();
    DownloadLock(const DownloadLock&) = delete;
    DownloadLock& operator=(const DownloadLock&) = delete;

private:
    DownloadLock(std::string path, int fd, dev_t device, ino_t inode);
    std::string path_;
    int fd_;
    dev_t device_;
    ino_t inode_;
};

}  // namespace tolvane
