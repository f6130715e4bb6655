#include "app/native_host/host_run.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/send/window_program.h"
#include "intake/browser_message.h"
#include "intake/download_folder.h"
#include "intake/hand_over.h"
#include "intake/header_hand_over.h"
#include "platform/ipc/hand_over_sender.h"
#include "platform/ipc/instance_lock.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/settings.h"

namespace tolvane::native_host {
namespace {

// The extension lets the browser download by itself after 2 s without an answer: the hand-over
// must be settled, one way or the other, before then.
constexpr auto kHandOverBudget = std::chrono::milliseconds(1500);
constexpr auto kRetryPause = std::chrono::milliseconds(50);

struct Outcome {
    bool taken = false;
    std::string reason;
};

bool WriteAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

bool WindowHoldsLock(const std::string& runtime) {
    ipc::InstanceLock probe;
    return probe.TryAcquire(runtime) == ipc::LockResult::Busy;
}

Outcome HandOver(const BrowserRequest& request) {
    std::string why;
    const std::optional<std::string> runtime = ipc::RuntimeFolder(&why);
    if (!runtime) return {false, "no safe folder to reach the window in: " + why};
    const std::string folder = GetAppDirectory();
    const std::optional<HeaderPassData> file = WriteHeaderPassData(folder, request);
    if (!file) return {false, "cannot write the hand-over file in " + folder};

    const ipc::HandOverMessage message{ipc::WM_NOTIFY_ADD_WITH_HEADERS, file->fileNumber,
                                       file->length};
    const auto deadline = std::chrono::steady_clock::now() + kHandOverBudget;
    bool started = false;
    Outcome outcome{false, "the window did not answer in time"};
    for (;;) {
        const ipc::SendResult result = ipc::SendHandOver(*runtime, message);
        if (result == ipc::SendResult::Delivered) return {true, ""};
        if (result == ipc::SendResult::Failed) {
            outcome.reason = "the running window could not be reached";
            break;
        }
        // Nobody listens: a window that holds the lock is on its way up or down; otherwise
        // start one, once, and wait for it to listen.
        if (!started && !WindowHoldsLock(*runtime)) {
            const std::string program =
                send::FindWindowProgram(ExecutableFolder(), std::getenv("PATH"));
            if (program.empty() || !send::StartDetached(program, std::string())) {
                outcome.reason = "no window runs and it could not be started";
                break;
            }
            started = true;
        }
        if (std::chrono::steady_clock::now() + kRetryPause >= deadline) break;
        std::this_thread::sleep_for(kRetryPause);
    }
    // Nobody will read it: made by us just now.
    unlink(PassDataPath(folder, file->fileNumber).c_str());
    return outcome;
}

}  // namespace

int RunNativeHost(int input, int output) {
    const BrowserMessage message = ReadBrowserMessage([input](char* buffer, size_t size) -> long {
        for (;;) {
            ssize_t n = read(input, buffer, size);
            if (n < 0 && errno == EINTR) continue;
            return static_cast<long>(n);
        }
    });
    if (message.error != BrowserMessageError::None) {
        const char* reason = BrowserMessageReason(message.error);
        fprintf(stderr, "tolvane-native-host: %s\n", reason);
        WriteAll(output, FrameBrowserAnswer(false, reason));
        return kExitBadMessage;
    }
    if (message.ping) {
        WriteAll(output, FramePingAnswer());
        return kExitTaken;
    }
    const Outcome outcome = HandOver(message.request);
    if (!outcome.taken) fprintf(stderr, "tolvane-native-host: %s\n", outcome.reason.c_str());
    WriteAll(output, FrameBrowserAnswer(outcome.taken, outcome.reason));
    return outcome.taken ? kExitTaken : kExitNotTaken;
}

}  // namespace tolvane::native_host
