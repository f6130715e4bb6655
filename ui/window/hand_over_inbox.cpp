#include "ui/window/hand_over_inbox.h"

namespace tolvane::ui {

void HandOverInbox::Post(int32_t fileNumber, int32_t length) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.emplace_back(fileNumber, length);
    }
    QMetaObject::invokeMethod(this, &HandOverInbox::Deliver, Qt::QueuedConnection);
}

void HandOverInbox::SetReceiver(Receiver receiver) {
    receiver_ = std::move(receiver);
    QMetaObject::invokeMethod(this, &HandOverInbox::Deliver, Qt::QueuedConnection);
}

void HandOverInbox::Deliver() {
    if (!receiver_) return;
    for (;;) {
        std::pair<int32_t, int32_t> message;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_.empty()) return;
            message = waiting_.front();
            waiting_.pop_front();
        }
        receiver_(message.first, message.second);
    }
}

}  // namespace tolvane::ui
