#pragma once
// Hands the core's entry events to whoever subscribed. A listener is called on the thread that
// publishes, with no lock of the hub held, so it may subscribe, unsubscribe or publish itself.
// Once Unsubscribe returns, the listener is never called again, whatever other threads publish;
// every listener is unsubscribed before what it reaches is destroyed.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/state/entry_event.h"

namespace tolvane {

class EventHub {
public:
    using Listener = std::function<void(const EntryEvent&)>;
    using Token = uint64_t;

    Token Subscribe(Listener listener);
    // Waits for calls of the listener still running on other threads. An unknown token is
    // ignored.
    void Unsubscribe(Token token);
    void Publish(const EntryEvent& event);

private:
    struct Subscription {
        Listener listener;
        bool gone = false;
        // Threads calling the listener now.
        std::vector<std::thread::id> callers;
    };
    std::mutex mutex_;
    std::condition_variable callsEnded_;
    Token next_ = 1;
    std::map<Token, std::shared_ptr<Subscription>> subscriptions_;
};

}  // namespace tolvane
