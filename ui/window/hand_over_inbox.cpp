/*
 * Passes hand-overs between threads through a queue guarded by mutex_: Take checks and queues each
 * message, then posts Deliver, which empties the queue on the inbox's own thread. The answerer
 * travels with its message and is called by whichever step ends the journey: Take, the receiver or
 * Close.
 */
#include "ui/window/hand_over_inbox.h"

#include "intake/header_hand_over.h"
#include "platform/trace.h"

namespace tolvane::ui {

void HandOverInbox::Take(const ipc::HandOverMessage& message, std::string_view payload,
                         HandOverAnswerer answer) {
    if (message.id != ipc::kHandOverMessage && message.id != ipc::kPingMessage) {
        answer({ipc::HandOverReply::Refused, "unknown message"});
        return;
    }
    std::optional<HandOverPayload> decoded;
    if (message.id == ipc::kHandOverMessage) {
        decoded = DecodeHandOverPayload(payload);
        if (!decoded) {
            answer({ipc::HandOverReply::Refused, "the hand-over is not in the expected form"});
            return;
        }
    }
    {
        // Under the lock, so Close sees each message either queued here or not at all.
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            answer({ipc::HandOverReply::Closing, "the window is closing"});
            return;
        }
        // Only a ping gets here without a decoded payload; it is answered Taken even while no
        // receiver is set.
        if (!decoded) {
            answer({ipc::HandOverReply::Taken, {}});
            return;
        }
        // With 256 already queued the next one is refused, which bounds the queue while nothing
        // drains it.
        if (waiting_.size() >= kWaitingLimit) {
            answer({ipc::HandOverReply::Refused, "too many hand-overs are waiting"});
            return;
        }
        HandedOver arrival;
        // Copied out before the next line may move the headers, and the URL inside them, away.
        arrival.url = decoded->text.headers.originUrl;
        if (!decoded->text.headers.Empty()) arrival.headers = std::move(decoded->text.headers);
        arrival.fileName = std::move(decoded->text.fileName);
        arrival.deadline = decoded->deadline;
        // Only the URL: the headers may hold cookies.
        Trace("\nOn Notify Add");
        Trace("\nPassURL %s", arrival.url.c_str());
        waiting_.push_back({std::move(arrival), std::move(answer)});
    }
    QMetaObject::invokeMethod(this, &HandOverInbox::Deliver, Qt::QueuedConnection);
}

void HandOverInbox::SetReceiver(Receiver receiver) {
    receiver_ = std::move(receiver);
    QMetaObject::invokeMethod(this, &HandOverInbox::Deliver, Qt::QueuedConnection);
}

void HandOverInbox::SetStopListening(std::function<void()> stop) { stopListening_ = std::move(stop); }

void HandOverInbox::Close() {
    if (stopListening_) stopListening_();
    std::deque<Waiting> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        // Emptied under the lock and answered after it; a Deliver already posted then finds
        // nothing.
        left.swap(waiting_);
    }
    for (Waiting& waiting : left) {
        waiting.answer({ipc::HandOverReply::Closing, "the window is closing"});
    }
}

void HandOverInbox::Deliver() {
    if (!receiver_) return;
    for (;;) {
        Waiting next;
        {
            // The lock covers only the removal, so Take can go on queueing while the receiver
            // runs.
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_.empty()) return;
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        receiver_(next.arrival, std::move(next.answer));
    }
}

}  // namespace tolvane::ui
