#pragma once
// "Something changed": raised by any thread, heard by one listener. Raising it again before the
// listener's side has looked (Acknowledge) does nothing, so a burst of progress reaches a front
// end as one call, and the front end decides when to take its snapshot.

#include <atomic>
#include <functional>
#include <mutex>

namespace tolvane {

class ChangeSignal {
public:
    // Replaces the listener and arms the signal. The listener runs on whichever thread raised
    // the change and must not block: it schedules the work, it does not do it.
    void SetListener(std::function<void()> listener) {
        std::lock_guard<std::mutex> lock(mutex_);
        listener_ = std::move(listener);
        pending_.store(false);
    }

    void Notify() {
        if (pending_.exchange(true)) return;
        std::function<void()> listener;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listener = listener_;
        }
        if (listener) listener();
    }

    // The listener's side has seen the state: the next change calls it again.
    void Acknowledge() { pending_.store(false); }

private:
    std::mutex mutex_;
    std::function<void()> listener_;
    std::atomic<bool> pending_{false};
};

}  // namespace tolvane
