#pragma once
// The sending end of the hand-over: one connection, one message.

#include <string>

#include "platform/ipc/hand_over_message.h"

namespace tolvane::ipc {

enum class SendResult {
    Delivered,   // the running copy took the connection and the 12 bytes were written
    NoReceiver,  // no socket, or nobody listens on it: no copy is running
    Failed,      // a receiver may be there but the message did not reach it
};

// Waits at most a few seconds (a receiver whose queue of connections is full).
SendResult SendHandOver(const std::string& runtimeFolder, const HandOverMessage& message);

// Whether a running copy takes connections, asked without sending it anything.
bool ReceiverListening(const std::string& runtimeFolder);

}  // namespace tolvane::ipc
