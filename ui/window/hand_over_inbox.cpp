#include "ui/window/hand_over_inbox.h"

namespace tolvane::ui {

void HandOverInbox::Post(int32_t fileNumber, int32_t length, bool withHeaders) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(Message{fileNumber, length, withHeaders});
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
        Message message;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_.empty()) return;
            message = waiting_.front();
            waiting_.pop_front();
        }
        receiver_(message.fileNumber, message.length, message.withHeaders);
    }
}

}  // namespace tolvane::ui
