/*
 * Passes URLs from the listener's thread to the GUI thread through a queue. The mutex guards the
 * queue and the closed flag, which both threads use; the receiver and the stop function have no
 * lock and belong to the GUI thread. Take and SetReceiver each queue a Deliver, so it does not
 * matter which comes first.
 */
#include "ui/window/hand_over_inbox.h"

#include "intake/hand_over.h"
#include "intake/header_hand_over.h"

namespace tolvane::ui {

HandOverInbox::HandOverInbox(std::string programFolder)
    : programFolder_(std::move(programFolder)) {}

ipc::HandOverReply HandOverInbox::Take(const ipc::HandOverMessage& message) {
    // Other ids are refused before a file is touched.
    if (message.id != ipc::kAddUrlMessage && message.id != ipc::kAddUrlWithHeadersMessage) {
        return ipc::HandOverReply::Refused;
    }
    {
        // Under the lock, so Close sees each message either taken here or not touched at all.
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return ipc::HandOverReply::Closing;
        HandedOver arrival;
        if (message.id == ipc::kAddUrlWithHeadersMessage) {
            arrival.headers = TakeHeaderPassData(programFolder_, message.first, message.second);
            if (!arrival.headers) return ipc::HandOverReply::Refused;
            arrival.url = arrival.headers->originUrl;
        } else {
            std::optional<std::string> url =
                TakePassData(programFolder_, message.first, message.second);
            if (!url) return ipc::HandOverReply::Refused;
            arrival.url = std::move(*url);
        }
        waiting_.push_back(std::move(arrival));
    }
    // Queued, so Deliver runs on this object's thread and the sender's answer does not wait for
    // the receiver.
    QMetaObject::invokeMethod(this, &HandOverInbox::Deliver, Qt::QueuedConnection);
    return ipc::HandOverReply::Taken;
}

void HandOverInbox::SetReceiver(Receiver receiver) {
    receiver_ = std::move(receiver);
    QMetaObject::invokeMethod(this, &HandOverInbox::Deliver, Qt::QueuedConnection);
}

void HandOverInbox::SetStopListening(std::function<void()> stop) { stopListening_ = std::move(stop); }

std::vector<HandedOver> HandOverInbox::Close() {
    // Called before locking: if stopping waits for a Take in progress, that Take still needs the
    // mutex to finish.
    if (stopListening_) stopListening_();
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    std::vector<HandedOver> left(waiting_.begin(), waiting_.end());
    waiting_.clear();
    return left;
}

void HandOverInbox::Deliver() {
    // Without a receiver the URLs stay queued; SetReceiver queues another Deliver for them.
    if (!receiver_) return;
    for (;;) {
        HandedOver arrival;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_.empty()) return;
            arrival = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Called with the lock released, so Take can add more meanwhile and the receiver may
        // itself call Close without a deadlock.
        receiver_(arrival);
    }
}

}  // namespace tolvane::ui
