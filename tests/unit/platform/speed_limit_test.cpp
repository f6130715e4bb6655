// The speed limit's arithmetic at given times, and the waiting around it.

#include "platform/speed_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

constexpr int64_t kMs = 1'000'000;  // nanoseconds
constexpr int64_t kMiB = 1024 * 1024;

struct Spend {
    int64_t atMs;
    int64_t bytes;
};

struct BudgetCase {
    const char* name;
    int64_t rate;
    std::vector<Spend> spends;
    int64_t askMs;         // when the wait is asked for
    int64_t waitNs;        // what it must be
    size_t most;           // what the reader would take
    size_t quantum;        // what it may take
};

const BudgetCase kCases[] = {
    {"no limit never waits", 0, {{0, 100 * kMiB}}, 0, 0, 65536, 65536},
    {"a fresh limit lets the first read go", kMiB, {}, 0, 0, 65536, 20971},
    {"a read is paid for at the rate", kMiB, {{0, kMiB / 2}}, 0, 500 * kMs, 65536, 20971},
    {"the wait shrinks as time passes", kMiB, {{0, kMiB / 2}}, 300, 200 * kMs, 65536, 20971},
    {"paid for, the next read goes", kMiB, {{0, kMiB / 2}}, 500, 0, 65536, 20971},
    {"reads add up", 4 * kMiB, {{0, kMiB}, {0, kMiB}, {0, 2 * kMiB}}, 0, 1000 * kMs, 65536, 65536},
    {"a read at its turn follows the ones before", kMiB, {{0, kMiB}, {1000, kMiB}}, 1000,
     1000 * kMs, 65536, 20971},
    {"late readers keep the schedule", kMiB, {{0, kMiB / 4}, {260, kMiB / 4}}, 260, 240 * kMs,
     65536, 20971},
    {"idle time is kept for 100 ms only", kMiB, {{0, kMiB / 4}, {5000, kMiB / 2}}, 5000,
     400 * kMs, 65536, 20971},
    {"a slow limit reads in small steps", 1000, {{0, 20}}, 0, 20 * kMs, 65536, 20},
    {"the smallest step is one byte", 10, {{0, 1}}, 0, 100 * kMs, 65536, 1},
    {"a fast limit reads no more than asked", 64 * kMiB, {}, 0, 0, 4096, 4096},
};

class LimitArithmetic : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(LimitArithmetic, WaitAndQuantum) {
    const BudgetCase& c = GetParam();
    LimitBudget budget;
    budget.SetRate(c.rate, 0);
    for (const Spend& spend : c.spends) budget.Spend(spend.bytes, spend.atMs * kMs);
    EXPECT_EQ(budget.WaitNs(c.askMs * kMs), c.waitNs) << c.name;
    EXPECT_EQ(budget.Quantum(c.most), c.quantum) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, LimitArithmetic, ::testing::ValuesIn(kCases));

// A new rate forgets the debt of the old one: the change holds at once.
TEST(LimitBudget, ChangeForgetsTheOldDebt) {
    LimitBudget budget;
    budget.SetRate(1024, 0);
    budget.Spend(1024 * 1024, 0);  // over 17 minutes at the old rate
    EXPECT_GT(budget.WaitNs(kMs), 1000 * 1000 * kMs);
    budget.SetRate(kMiB, kMs);
    EXPECT_EQ(budget.WaitNs(kMs), 0);
    budget.Spend(kMiB, kMs);
    EXPECT_EQ(budget.WaitNs(kMs), 1000 * kMs);
    budget.SetRate(0, 2 * kMs);
    EXPECT_EQ(budget.WaitNs(2 * kMs), 0);
}

// A reader whose download is being stopped is let go at once, whatever it owes.
TEST(SpeedLimit, StopIsNeverHeldUp) {
    SpeedLimit limit;
    limit.SetBytesPerSecond(1);
    limit.Spent(1'000'000);  // eleven days' worth
    EXPECT_EQ(limit.Admit(4096, [] { return true; }), 4096u);
}

// A reader held by a slow limit goes on once the limit is lifted.
TEST(SpeedLimit, LiftingTheLimitReleasesAWaitingReader) {
    SpeedLimit limit;
    limit.SetBytesPerSecond(1);
    limit.Spent(1'000'000);
    std::atomic<bool> lifted{false};
    std::thread reader([&] {
        // Stops only if the lift did not release it first (the test then fails below).
        EXPECT_EQ(limit.Admit(4096, [&] { return false; }), 4096u);
        EXPECT_TRUE(lifted.load());
    });
    lifted.store(true);
    limit.SetBytesPerSecond(0);
    reader.join();
    EXPECT_EQ(limit.BytesPerSecond(), 0);
}

}  // namespace
}  // namespace tolvane
