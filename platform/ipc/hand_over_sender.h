#pragma once
// The sending end of the hand-over: one connection, one message.

#include <string>

#include "platform/ipc/hand_over_message.h"

namespace tolvane::ipc {

enum class SendResult {
    Taken,       // the running copy answered that it took the message
    Refused,     // it answered that it will not take it
    Closing,     // it answered that it is going: another copy may take it later
    NoReceiver,  // no socket, or nobody listens on it: no copy is listening
    Failed,      // a receiver may be there, but no answer came (closed unanswered, time-out)
};

// Connects, writes the message and waits for the answer; at most a few seconds in all.
SendResult SendHandOver(const std::string& runtimeFolder, const HandOverMessage& message);

// Whether a running copy takes connections, asked without sending it anything.
bool ReceiverListening(const std::string& runtimeFolder);

}  // namespace tolvane::ipc
