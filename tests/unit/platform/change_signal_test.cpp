// Change notices reach the listener once per look, from any number of threads.

#include "platform/change_signal.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tolvane {
namespace {

TEST(ChangeSignal, CoalescesUntilAcknowledged) {
    ChangeSignal signal;
    signal.Notify();  // no listener yet: nothing to call, nothing kept
    std::atomic<int> calls{0};
    signal.SetListener([&] { calls.fetch_add(1); });
    signal.Notify();
    signal.Notify();
    signal.Notify();
    EXPECT_EQ(calls.load(), 1);
    signal.Acknowledge();
    signal.Notify();
    EXPECT_EQ(calls.load(), 2);
}

TEST(ChangeSignal, ManyThreadsOneCallPerLook) {
    ChangeSignal signal;
    std::atomic<int> calls{0};
    signal.SetListener([&] { calls.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) signal.Notify();
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(calls.load(), 1);
    signal.Acknowledge();
    signal.Notify();
    EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace tolvane
