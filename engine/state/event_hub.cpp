/*
 * Keeps listeners under numbered tokens and calls them on the publishing thread, outside the lock.
 * Publish copies the shared pointers first, then lists its own thread in a subscription's callers
 * for the length of the call. Unsubscribe takes the subscription out of the map, marks it gone and
 * sleeps on callsEnded_ until no other thread is listed there.
 */
#include "engine/state/event_hub.h"

#include <algorithm>

namespace tolvane {

EventHub::Token EventHub::Subscribe(Listener listener) {
    auto subscription = std::make_shared<Subscription>();
    subscription->listener = std::move(listener);
    std::lock_guard<std::mutex> lock(mutex_);
    const Token token = next_++;
    subscriptions_.emplace(token, std::move(subscription));
    return token;
}

void EventHub::Unsubscribe(Token token) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto found = subscriptions_.find(token);
    if (found == subscriptions_.end()) return;
    const std::shared_ptr<Subscription> subscription = found->second;
    subscriptions_.erase(found);
    // Set under the lock Publish checks it under: a publisher that copied this subscription
    // earlier is either already in callers, and waited for, or sees gone and skips it.
    subscription->gone = true;
    // A listener that unsubscribes itself is not waited for by its own thread.
    const std::thread::id self = std::this_thread::get_id();
    callsEnded_.wait(lock, [&] {
        return std::all_of(subscription->callers.begin(), subscription->callers.end(),
                           [&](std::thread::id caller) { return caller == self; });
    });
}

void EventHub::Publish(const EntryEvent& event) {
    std::vector<std::shared_ptr<Subscription>> listeners;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listeners.reserve(subscriptions_.size());
        for (const auto& [token, subscription] : subscriptions_) listeners.push_back(subscription);
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const std::shared_ptr<Subscription>& subscription : listeners) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (subscription->gone) continue;
            subscription->callers.push_back(self);
        }
        subscription->listener(event);
        std::lock_guard<std::mutex> lock(mutex_);
        auto& callers = subscription->callers;
        // Takes out one entry only: a listener that publishes from inside its call has its thread
        // listed twice, and the outer call must stay listed until it returns.
        callers.erase(std::find(callers.begin(), callers.end(), self));
        callsEnded_.notify_all();
    }
}

}  // namespace tolvane
