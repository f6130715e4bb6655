#include "app/native_host/host_run.h"

#include <poll.h>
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
// How long the whole message may take to come in.
constexpr auto kMessageWait = std::chrono::milliseconds(2000);

struct Outcome {
    bool taken = false;
    std::string reason;
};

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

    const ipc::HandOverMessage message{ipc::kAddUrlWithHeadersMessage, file->fileNumber,
                                       file->length};
    const auto deadline = std::chrono::steady_clock::now() + kHandOverBudget;
    bool started = false;
    Outcome outcome{false, "the window did not answer in time"};
    for (;;) {
        const ipc::SendResult result = ipc::SendHandOver(*runtime, message);
        if (result == ipc::SendResult::Taken) return {true, ""};
        if (result == ipc::SendResult::Refused) {
            outcome.reason = "the running window refused the URL";
            break;
        }
        // Nobody listens or the window is going: a window that holds the lock is on its way up
        // or down; otherwise start one, once, and wait for it to listen.
        if (!started && !WindowHoldsLock(*runtime)) {
            const std::string program =
                send::FindWindowProgram(ExecutableFolder(), std::getenv("PATH"));
            if (program.empty() || !send::StartDetached(program, {})) {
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
    // A browser writes the whole message at once and keeps the pipe open: a message that stops
    // short must not hold the host for ever.
    const auto deadline = std::chrono::steady_clock::now() + kMessageWait;
    const BrowserMessage message = ReadBrowserMessage([&](char* buffer, size_t size) -> long {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return kSourceTimedOut;
            struct pollfd ready = {input, POLLIN, 0};
            const int polled = poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno != EINTR) return kSourceFailed;
            if (polled <= 0) continue;
            ssize_t n = read(input, buffer, size);
            if (n < 0 && errno == EINTR) continue;
            return n < 0 ? kSourceFailed : static_cast<long>(n);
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
