#include "platform/ipc/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ipc/runtime_folder.h"

namespace tolvane::ipc {

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

LockResult InstanceLock::TryAcquire(const std::string& runtimeFolder) {
    if (Held()) return LockResult::Acquired;
    // Close-on-exec: a program the window starts must not keep the lock after the window ends.
    int fd = open(LockPath(runtimeFolder).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return LockResult::Failed;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
    }
    fd_ = fd;
    return LockResult::Acquired;
}

void InstanceLock::Release() {
    if (fd_ < 0) return;
    close(fd_);  // closing the only descriptor drops the flock
    fd_ = -1;
}

}  // namespace tolvane::ipc
