/*
 * Encodes one URL into a payload and sends that same payload again and again until a window gives
 * a final answer or the wait runs out. Each send outcome either ends the call with a HandOverEnd
 * or leads to a pause and another round. Only a round without a receiver looks at the instance
 * lock, and the caller's noWindow step then decides whether to go on.
 */
#include "app/send/hand_over_url.h"

#include <thread>

#include "intake/header_hand_over.h"
#include "platform/ipc/hand_over_sender.h"
#include "platform/ipc/instance_lock.h"

namespace tolvane::send {
namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(50);

}  // namespace

// Only Busy counts as held: a lock that could not be tried (Failed) gives false, just like a free
// one. The probe is destroyed on return, before noWindow may try for the same lock.
bool WindowHoldsLock(const std::string& runtime) {
    ipc::InstanceLock probe;
    return probe.TryAcquire(runtime) == ipc::LockResult::Busy;
}

HandOverEnd HandOverUrl(const std::string& runtime, const std::string& url,
                        const NoWindowStep& noWindow, std::string& reason) {
    BrowserRequest request;
    request.url = url;
    // No deadline: the window answers once the URL is a row, also after a dialog closed.
    const std::optional<std::string> payload = EncodeHandOverPayload(request, {});
    if (!payload) {
        reason = "the URL is too long to hand over";
        return HandOverEnd::NotTaken;
    }
    const ipc::HandOverMessage message{ipc::kHandOverMessage,
                                       static_cast<int32_t>(payload->size()), 0};
    const auto deadline = std::chrono::steady_clock::now() + kWaitForWindow;
    for (;;) {
        const ipc::SendOutcome outcome = ipc::SendHandOver(runtime, message, *payload);
        switch (outcome.result) {
        case ipc::SendResult::Taken:
            return HandOverEnd::Taken;
        case ipc::SendResult::Listed:
            reason = outcome.reason.empty() ? "already in the list" : outcome.reason;
            return HandOverEnd::Listed;
        case ipc::SendResult::Full:
            reason = outcome.reason.empty() ? "the list is full" : outcome.reason;
            return HandOverEnd::Full;
        case ipc::SendResult::Refused:
        case ipc::SendResult::Late:
            reason = outcome.reason.empty() ? "the running window refused the URL" : outcome.reason;
            return HandOverEnd::NotTaken;
        case ipc::SendResult::Closing:
        case ipc::SendResult::Failed:
            break;
        case ipc::SendResult::NoReceiver:
            // The lock is tested first, so noWindow is not called while a starting copy holds it.
            if (!WindowHoldsLock(runtime) && !noWindow()) return HandOverEnd::NoWindow;
            break;
        }
        // Checked after the send, so even a slow first round gets one full attempt.
        if (std::chrono::steady_clock::now() >= deadline) {
            reason = "no window took the URL within " + std::to_string(kWaitForWindow.count()) +
                     " s";
            return HandOverEnd::NotTaken;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace tolvane::send
