#pragma once
// Hand-overs on their way from the listener's thread to the window. The listener's thread takes
// each URL out of its passdata file at once (so the sender hears "taken" only once the URL is
// here, and no file outlives its message); the URLs wait here until the window has been shown
// once, then reach it one by one, in the order they arrived, on the GUI thread. A closing window
// closes the inbox: listening stops first, then whatever is still here is handed back.

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/entry_headers.h"
#include "platform/ipc/hand_over_message.h"

namespace tolvane::ui {

// One URL handed over, with the request headers a browser gave it when it came from one.
struct HandedOver {
    std::string url;
    std::optional<http::EntryHeaders> headers;
};

class HandOverInbox : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(const HandedOver& arrival)>;

    // programFolder holds the passdata files.
    explicit HandOverInbox(std::string programFolder);

    // The listener's thread: one message, and the answer for its sender.
    ipc::HandOverReply Take(const ipc::HandOverMessage& message);
    // GUI thread: from now on URLs go to receiver, those already waiting first.
    void SetReceiver(Receiver receiver);
    // Ends listening (called first by Close, before anything else, from the GUI thread).
    void SetStopListening(std::function<void()> stop);
    // GUI thread: stops listening, then stops taking; gives the URLs taken but not delivered.
    std::vector<HandedOver> Close();

private:
    void Deliver();

    const std::string programFolder_;
    std::mutex mutex_;
    std::deque<HandedOver> waiting_;
    bool closed_ = false;
    Receiver receiver_;
    std::function<void()> stopListening_;
};

}  // namespace tolvane::ui
