#include "app/send/send_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>

#include "app/send/window_program.h"
#include "intake/download_folder.h"
#include "intake/hand_over.h"
#include "platform/ipc/hand_over_sender.h"
#include "platform/ipc/instance_lock.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/settings.h"

namespace tolvane::send {
namespace {

// How long a copy that holds the lock may take to listen (starting) or to go (closing).
constexpr auto kWaitForWindow = std::chrono::seconds(10);

// A copy holds the lock from its first moment to its last, and listens only in between.
bool WindowHoldsLock(const std::string& runtime) {
    ipc::InstanceLock probe;
    return probe.TryAcquire(runtime) == ipc::LockResult::Busy;
}

int StartWindow(const std::string& url) {
    const std::string program = FindWindowProgram(ExecutableFolder(), std::getenv("PATH"));
    if (program.empty()) {
        fprintf(stderr, "tolvane-send: no window is running and the program %s was not found\n",
                kWindowProgram);
        return kExitFailed;
    }
    if (!StartDetached(program, url)) {
        fprintf(stderr, "tolvane-send: could not start %s\n", program.c_str());
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace

int RunSend(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) {
        fprintf(stderr, "usage: tolvane-send URL\n");
        return kExitUsage;
    }
    const std::string& url = args[0];
    if (url.size() >= static_cast<size_t>(kPassDataLimit)) {
        fprintf(stderr, "tolvane-send: the URL is %d bytes or longer\n", kPassDataLimit);
        return kExitUsage;
    }

    std::string why;
    const std::optional<std::string> runtime = ipc::RuntimeFolder(&why);
    if (!runtime) {
        fprintf(stderr, "tolvane-send: no safe folder to reach the window in: %s\n", why.c_str());
        return kExitFailed;
    }

    const std::string folder = GetAppDirectory();
    const std::optional<int32_t> number = WritePassData(folder, url);
    if (!number) {
        // Without the file there is nothing to hand over; a window started now takes the URL
        // from its command line instead (on a first run the program folder may not exist yet).
        if (ipc::ReceiverListening(*runtime) || WindowHoldsLock(*runtime)) {
            fprintf(stderr, "tolvane-send: cannot write the hand-over file in %s\n",
                    folder.c_str());
            return kExitFailed;
        }
        return StartWindow(url);
    }

    const ipc::HandOverMessage message{ipc::kAddUrlMessage, *number,
                                       static_cast<int32_t>(url.size())};
    // A window started while another copy holds the lock would end at once and drop the URL:
    // while a copy is there but not listening, keep trying until it listens or is gone.
    ipc::SendResult result = ipc::SendHandOver(*runtime, message);
    const auto deadline = std::chrono::steady_clock::now() + kWaitForWindow;
    bool windowThere = result == ipc::SendResult::NoReceiver && WindowHoldsLock(*runtime);
    while (windowThere && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        result = ipc::SendHandOver(*runtime, message);
        windowThere = result == ipc::SendResult::NoReceiver && WindowHoldsLock(*runtime);
    }
    if (result == ipc::SendResult::Delivered) return kExitDone;

    // Nobody will read it: it was made by us just now.
    unlink(PassDataPath(folder, *number).c_str());
    if (result == ipc::SendResult::Failed || windowThere) {
        fprintf(stderr, "tolvane-send: the running window could not be reached\n");
        return kExitFailed;
    }
    return StartWindow(url);
}

}  // namespace tolvane::send
