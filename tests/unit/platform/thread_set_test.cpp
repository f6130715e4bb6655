// A thread whose body ended takes the next body instead of a new thread being made; JoinAll waits
// for every body, those launched while it waits included, and the set can be used again after.

#include "platform/thread_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// Waits (generously) until done says so.
template <typename Done>
bool WaitUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ThreadSet, OneBodyAfterAnotherRunsOnTheSameThread) {
    ThreadSet set;
    std::mutex mutex;
    std::set<std::thread::id> ids;
    for (int i = 0; i < 20; ++i) {
        set.Launch([&] {
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(std::this_thread::get_id());
        });
        ASSERT_TRUE(WaitUntil([&] { return set.Running() == 0; }));
    }
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadSet, BodiesAtOnceEachHaveAThreadAndRunningCountsThem) {
    ThreadSet set;
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool go = false;
    std::set<std::thread::id> ids;
    for (int i = 0; i < 3; ++i) {
        set.Launch([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ids.insert(std::this_thread::get_id());
            ++waiting;
            changed.notify_all();
            changed.wait(lock, [&] { return go; });
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return waiting == 3; }));
    }
    EXPECT_EQ(set.Running(), 3u);
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    changed.notify_all();
    set.JoinAll();
    EXPECT_EQ(set.Running(), 0u);
    EXPECT_EQ(ids.size(), 3u);
}

TEST(ThreadSet, JoinAllWaitsForBodiesLaunchedMeanwhileAndTheSetGoesOn) {
    ThreadSet set;
    std::atomic<int> ran{0};
    set.Launch([&] {
        std::this_thread::sleep_for(20ms);
        // Launched by a body while JoinAll already waits.
        set.Launch([&] {
            std::this_thread::sleep_for(20ms);
            ran.fetch_add(1);
        });
        ran.fetch_add(1);
    });
    set.JoinAll();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(set.Running(), 0u);

    set.Launch([&] { ran.fetch_add(1); });
    set.JoinAll();
    EXPECT_EQ(ran.load(), 3);
}

}  // namespace
}  // namespace tolvane
