// A waiter wakes as soon as it is told, never misses a notification given between its look and
// its wait, and otherwise sleeps out its period.

#include "platform/wake_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tolvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(WakeSignal, NotifyEndsAWaitLongBeforeItsPeriod) {
    WakeSignal signal;
    const uint64_t seen = signal.Generation();
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        signal.WaitFor(seen, 60s);
        woke.store(true);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(woke.load()) << "returned without a notification";
    const auto notified = Clock::now();
    signal.Notify();
    waiter.join();
    EXPECT_LT(Clock::now() - notified, 10s);
    EXPECT_NE(signal.Generation(), seen);
}

TEST(WakeSignal, ANotificationBeforeTheWaitIsNotLost) {
    WakeSignal signal;
    const uint64_t seen = signal.Generation();
    signal.Notify();  // between the waiter's look and its wait
    const auto start = Clock::now();
    signal.WaitFor(seen, 60s);
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST(WakeSignal, WithoutANotificationTheWaitLastsItsPeriod) {
    WakeSignal signal;
    const auto start = Clock::now();
    signal.WaitFor(signal.Generation(), 100ms);
    EXPECT_GE(Clock::now() - start, 100ms);
}

}  // namespace
}  // namespace tolvane
