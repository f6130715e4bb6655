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
#include "intake/hand_over.h"
#include "intake/header_hand_over.h"
#include "platform/ipc/hand_over_sender.h"
#include "platform/ipc/instance_lock.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/settings.h"

namespace tolvane::native_host {
namespace {

using Clock = std::chrono::steady_clock;

// The extension lets the browser download by itself after 2 s without an answer: the hand-over
// must be settled, one way or the other, before then. The window makes no row after the
// deadline the message carries; the host waits a little past it for the answer, which comes once
// the row is in the queue file.
constexpr auto kRowDeadline = std::chrono::milliseconds(1000);
constexpr auto kAnswerGrace = ipc::kAnswerGrace;
static_assert(kRowDeadline + kAnswerGrace < std::chrono::milliseconds(1500));
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// How long the whole message may take to come in.
constexpr auto kMessageWait = std::chrono::milliseconds(2000);

struct Outcome {
    BrowserAnswer answer = BrowserAnswer::Unavailable;
    std::string reason;
};

bool WindowHoldsLock(const std::string& runtime) {
    ipc::InstanceLock probe;
    return probe.TryAcquire(runtime) == ipc::LockResult::Busy;
}

// Sends message until a window answers it or retrying is no longer worth it (lastTry passed):
// nobody listening or a window going means one is on its way up or down; with no window at all,
// one is started, once.
ipc::SendOutcome SendUntil(const std::string& runtime, const ipc::HandOverMessage& message,
                           const std::string& payload, Clock::time_point lastTry,
                           Clock::time_point answerBy, std::string& why) {
    bool started = false;
    for (;;) {
        ipc::SendOutcome outcome = ipc::SendHandOver(runtime, message, payload, answerBy);
        switch (outcome.result) {
        case ipc::SendResult::NoReceiver:
        case ipc::SendResult::Closing:
        case ipc::SendResult::Failed:
            break;
        default:
            return outcome;
        }
        if (outcome.result == ipc::SendResult::NoReceiver && !started &&
            !WindowHoldsLock(runtime)) {
            const std::string program =
                send::FindWindowProgram(ExecutableFolder(), std::getenv("PATH"));
            if (program.empty() || !send::StartDetached(program, {})) {
                why = "no window runs and it could not be started";
                return outcome;
            }
            started = true;
        }
        if (Clock::now() + kRetryPause >= lastTry) {
            why = outcome.result == ipc::SendResult::Failed ? "the window did not answer in time"
                                                            : "no window took the URL in time";
            return outcome;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

Outcome HandOver(const BrowserRequest& request) {
    const auto start = Clock::now();
    std::string why;
    const std::optional<std::string> runtime = ipc::RuntimeFolder(&why);
    if (!runtime) {
        return {BrowserAnswer::Unavailable, "no safe folder to reach the window in: " + why};
    }
    const auto deadline = start + kRowDeadline;
    const std::optional<std::string> payload = EncodeHandOverPayload(request, deadline);
    if (!payload) return {BrowserAnswer::Refused, "the request is too long to hand over"};

    const ipc::HandOverMessage message{ipc::kHandOverMessage,
                                       static_cast<int32_t>(payload->size()), 0};
    const ipc::SendOutcome sent =
        SendUntil(*runtime, message, *payload, deadline, deadline + kAnswerGrace, why);
    switch (sent.result) {
    case ipc::SendResult::Taken:
        return {BrowserAnswer::Taken, {}};
    case ipc::SendResult::Listed:
        return {BrowserAnswer::Listed, sent.reason.empty() ? "already in the list" : sent.reason};
    case ipc::SendResult::Full:
        return {BrowserAnswer::Full, sent.reason.empty() ? "the list is full" : sent.reason};
    case ipc::SendResult::Refused:
        return {BrowserAnswer::Refused,
                sent.reason.empty() ? "the running window refused the URL" : sent.reason};
    case ipc::SendResult::Late:
        return {BrowserAnswer::Unavailable, "the window could not take the URL in time"};
    case ipc::SendResult::NoReceiver:
    case ipc::SendResult::Closing:
    case ipc::SendResult::Failed:
        break;
    }
    return {BrowserAnswer::Unavailable, why};
}

// Whether a window (or one started now) answers a ping within the budget.
Outcome Ping() {
    const auto start = Clock::now();
    std::string why;
    const std::optional<std::string> runtime = ipc::RuntimeFolder(&why);
    if (!runtime) {
        return {BrowserAnswer::Unavailable, "no safe folder to reach the window in: " + why};
    }
    const auto answerBy = start + kRowDeadline + kAnswerGrace;
    const ipc::SendOutcome sent =
        SendUntil(*runtime, {ipc::kPingMessage, 0, 0}, {}, answerBy, answerBy, why);
    if (sent.result == ipc::SendResult::Taken) return {BrowserAnswer::Taken, {}};
    if (why.empty()) why = sent.reason.empty() ? "the window did not answer" : sent.reason;
    return {BrowserAnswer::Unavailable, why};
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
        WriteAll(output, FrameBrowserAnswer(BrowserAnswer::Refused, reason));
        return kExitBadMessage;
    }
    if (message.ping) {
        const Outcome outcome = Ping();
        const bool connected = outcome.answer == BrowserAnswer::Taken;
        if (!connected) fprintf(stderr, "tolvane-native-host: %s\n", outcome.reason.c_str());
        WriteAll(output, FramePingAnswer(connected, outcome.reason));
        return connected ? kExitTaken : kExitNotTaken;
    }
    const Outcome outcome = HandOver(message.request);
    const bool taken = outcome.answer == BrowserAnswer::Taken;
    if (!taken) fprintf(stderr, "tolvane-native-host: %s\n", outcome.reason.c_str());
    WriteAll(output, FrameBrowserAnswer(outcome.answer, outcome.reason));
    return taken ? kExitTaken : kExitNotTaken;
}

}  // namespace tolvane::native_host
