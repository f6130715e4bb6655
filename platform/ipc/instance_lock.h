#pragma once
// One running copy per user: an flock on the lock file in the runtime folder, held while the
// object lives. The kernel drops it when the process ends in any way, so a crashed copy never
// blocks the next start.

#include <string>

namespace tolvane::ipc {

enum class LockResult {
    Acquired,
    Busy,    // another copy holds it
    Failed,  // the lock file could not be opened or locked
};

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();  // releases
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Never waits: a lock held elsewhere (another process, or another object here) is Busy.
    LockResult TryAcquire(const std::string& runtimeFolder);
    bool Held() const { return fd_ >= 0; }
    void Release();

private:
    int fd_ = -1;
};

}  // namespace tolvane::ipc
