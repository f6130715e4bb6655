#pragma once
// Hand-overs on their way from the listener's thread to the window. The listener's thread
// decodes each message and queues it with its answer; the URLs wait here until the window has
// been shown once, then reach it one by one, in the order they arrived, on the GUI thread, which
// answers each once its fate is settled (a row in the queue file, or why not). A closing window
// closes the inbox: listening stops first, then whatever is still here is answered "closing", so
// its sender tries the next copy.

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/entry_headers.h"
#include "platform/ipc/hand_over_message.h"

namespace tolvane::ui {

// One URL handed over, with the request headers a browser gave it when it came from one.
struct HandedOver {
    std::string url;
    std::optional<http::EntryHeaders> headers;
    std::string fileName;   // the name the browser chose; empty when none
    ipc::Deadline deadline; // the sender gives up then: no row may be made after it
};

// Writes a message's answer back to its sender; called once, from any thread.
using HandOverAnswerer = std::function<void(const ipc::HandOverAnswer& answer)>;

class HandOverInbox : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(const HandedOver& arrival, HandOverAnswerer answer)>;

    // Hand-overs beyond this many waiting are refused.
    static constexpr size_t kWaitingLimit = 256;

    HandOverInbox() = default;

    // The listener's thread: one message with its payload. Pings and what cannot be taken are
    // answered here at once; a URL is answered by the receiver.
    void Take(const ipc::HandOverMessage& message, std::string_view payload,
              HandOverAnswerer answer);
    // GUI thread: from now on URLs go to receiver, those already waiting first.
    void SetReceiver(Receiver receiver);
    // Ends listening (called first by Close, before anything else, from the GUI thread).
    void SetStopListening(std::function<void()> stop);
    // GUI thread: stops listening, then stops taking; what was not delivered is answered
    // "closing".
    void Close();

private:
    struct Waiting {
        HandedOver arrival;
        HandOverAnswerer answer;
    };
    void Deliver();

    std::mutex mutex_;
    std::deque<Waiting> waiting_;
    bool closed_ = false;
    Receiver receiver_;
    std::function<void()> stopListening_;
};

}  // namespace tolvane::ui
