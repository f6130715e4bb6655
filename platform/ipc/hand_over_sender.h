#pragma once
// The sending end of the hand-over: one connection, one message, one answer.

#include <string>

#include "platform/ipc/hand_over_message.h"

namespace tolvane::ipc {

enum class SendResult {
    Taken,       // the running copy took the message (a hand-over: the URL is a row)
    Refused,     // it will not take it; the reason says why
    Closing,     // it is going: another copy may take it later
    Listed,      // a row already has the URL
    Full,        // the list holds its most entries
    Late,        // the deadline in the message passed before the URL could become a row
    NoReceiver,  // no socket, or nobody listens on it: no copy is listening
    Failed,      // a receiver may be there, but no answer came (closed unanswered, time-out)
};

struct SendOutcome {
    SendResult result = SendResult::Failed;
    std::string reason;  // the receiver's words, when it gave any
};

// Connects, writes the message and its payload and waits for the answer. giveUpAt, when set, is
// the latest moment for all of it; without it, connecting and writing still have limits of a
// few seconds, and the answer is waited for as long as the receiver keeps the connection open
// (a URL may wait for a dialog to close).
SendOutcome SendHandOver(const std::string& runtimeFolder, const HandOverMessage& message,
                         const std::string& payload = {}, const Deadline& giveUpAt = {});

// Whether a running copy takes connections, asked without sending it anything.
bool ReceiverListening(const std::string& runtimeFolder);

}  // namespace tolvane::ipc
