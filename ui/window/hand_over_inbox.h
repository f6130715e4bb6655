#pragma once
// Hand-over messages on their way from the listener's thread to the window. They wait here until
// the window has been shown once, then reach it one by one, in the order they arrived, on the GUI
// thread.

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace tolvane::ui {

class HandOverInbox : public QObject {
    Q_OBJECT
public:
    // withHeaders: the file holds a URL with a browser's request headers.
    using Receiver = std::function<void(int32_t fileNumber, int32_t length, bool withHeaders)>;

    // Any thread.
    void Post(int32_t fileNumber, int32_t length, bool withHeaders = false);
    // GUI thread: from now on messages go to receiver, those already waiting first.
    void SetReceiver(Receiver receiver);

private:
    void Deliver();

    std::mutex mutex_;
    struct Message {
        int32_t fileNumber;
        int32_t length;
        bool withHeaders;
    };
    std::deque<Message> waiting_;
    Receiver receiver_;
};

}  // namespace tolvane::ui
