#include "app/send/hand_over_url.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "intake/hand_over.h"
#include "platform/ipc/hand_over_sender.h"
#include "platform/ipc/instance_lock.h"

namespace tolvane::send {
namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(50);

// The passdata file this sender wrote, removed only while it is still that very file: once the
// window took it, another sender may have written a new one under the same number.
class OwnPassData {
public:
    OwnPassData(std::string path) : path_(std::move(path)) {
        struct stat st;
        if (lstat(path_.c_str(), &st) == 0) {
            device_ = st.st_dev;
            inode_ = st.st_ino;
            known_ = true;
        }
    }
    void RemoveIfStillOurs() const {
        struct stat st;
        if (known_ && lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ &&
            st.st_ino == inode_) {
            unlink(path_.c_str());
        }
    }

private:
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool known_ = false;
};

}  // namespace

bool WindowHoldsLock(const std::string& runtime) {
    ipc::InstanceLock probe;
    return probe.TryAcquire(runtime) == ipc::LockResult::Busy;
}

HandOverEnd HandOverUrl(const std::string& runtime, const std::string& programFolder,
                        const std::string& url, const NoWindowStep& noWindow,
                        std::string& reason) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitForWindow;
    for (;;) {
        // A fresh file each round: a window that answered anything but "taken" did not read it,
        // and it is removed before the next round.
        const std::optional<int32_t> number = WritePassData(programFolder, url);
        if (!number) {
            reason = "cannot write the hand-over file in " + programFolder;
            return HandOverEnd::NotTaken;
        }
        const OwnPassData file(PassDataPath(programFolder, *number));
        const ipc::SendResult result = ipc::SendHandOver(
            runtime, {ipc::kAddUrlMessage, *number, static_cast<int32_t>(url.size())});
        if (result == ipc::SendResult::Taken) return HandOverEnd::Taken;
        file.RemoveIfStillOurs();
        if (result == ipc::SendResult::Refused) {
            reason = "the running window refused the URL";
            return HandOverEnd::NotTaken;
        }
        if (result == ipc::SendResult::NoReceiver && !WindowHoldsLock(runtime) && !noWindow()) {
            return HandOverEnd::NoWindow;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            reason = "no window took the URL within " + std::to_string(kWaitForWindow.count()) +
                     " s";
            return HandOverEnd::NotTaken;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace tolvane::send
