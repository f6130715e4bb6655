// The hub hands each event to every subscriber in the order it was published; an unsubscribed
// listener is never called again, even while other threads publish, and a listener may
// unsubscribe itself.

#include "engine/state/event_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

EntryEvent Numbered(int n) {
    EntryEvent event;
    event.kind = EntryEventKind::StateChanged;
    event.url = std::to_string(n);
    return event;
}

TEST(EventHub, EverySubscriberHearsEveryEventInOrderUntilItLeaves) {
    EventHub hub;
    std::vector<std::string> first;
    std::vector<std::string> second;
    const EventHub::Token a = hub.Subscribe([&](const EntryEvent& e) { first.push_back(e.url); });
    const EventHub::Token b = hub.Subscribe([&](const EntryEvent& e) { second.push_back(e.url); });
    EXPECT_NE(a, b);
    hub.Publish(Numbered(1));
    hub.Publish(Numbered(2));
    hub.Unsubscribe(a);
    hub.Publish(Numbered(3));
    hub.Unsubscribe(b);
    hub.Unsubscribe(b);  // a second time, or an unknown token, is no harm
    hub.Publish(Numbered(4));
    EXPECT_EQ(first, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(second, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(EventHub, AListenerMayUnsubscribeItselfAndPublish) {
    EventHub hub;
    std::vector<std::string> heard;
    EventHub::Token self = 0;
    self = hub.Subscribe([&](const EntryEvent& e) {
        heard.push_back(e.url);
        if (e.url == "1") {
            hub.Unsubscribe(self);
            hub.Publish(Numbered(2));
        }
    });
    std::vector<std::string> other;
    hub.Subscribe([&](const EntryEvent& e) { other.push_back(e.url); });
    hub.Publish(Numbered(1));
    hub.Publish(Numbered(3));
    EXPECT_EQ(heard, std::vector<std::string>{"1"});
    EXPECT_EQ(other, (std::vector<std::string>{"2", "1", "3"}));
}

// Once Unsubscribe returns, what the listener reaches may go: no call of it is still running
// or to come, however many threads publish.
TEST(EventHub, NoCallOutlivesUnsubscribeWhileOtherThreadsPublish) {
    EventHub hub;
    std::atomic<bool> publishing{true};
    std::vector<std::thread> publishers;
    for (int t = 0; t < 4; ++t) {
        publishers.emplace_back([&, t] {
            while (publishing.load()) hub.Publish(Numbered(t));
        });
    }
    for (int round = 0; round < 200; ++round) {
        auto alive = std::make_unique<std::atomic<int>>(0);
        std::atomic<bool> gone{false};
        std::atomic<int> lateCalls{0};
        std::atomic<int>* counter = alive.get();
        const EventHub::Token token = hub.Subscribe([&, counter](const EntryEvent&) {
            if (gone.load()) lateCalls.fetch_add(1);
            counter->fetch_add(1);
        });
        while (alive->load() == 0) std::this_thread::yield();
        hub.Unsubscribe(token);
        gone.store(true);
        const int calls = alive->load();
        alive.reset();
        EXPECT_EQ(lateCalls.load(), 0);
        EXPECT_GE(calls, 1);
    }
    publishing.store(false);
    for (std::thread& publisher : publishers) publisher.join();
}

}  // namespace
}  // namespace tolvane
