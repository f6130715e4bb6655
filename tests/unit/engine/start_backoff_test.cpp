// The wait that fruitless starts of an entry impose, and what clears it.

#include "engine/state/start_backoff.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using std::chrono::milliseconds;

TEST(StartBackoff, DoublesFromOneSecondUpToAMinute) {
    struct Case {
        int32_t fruitless;
        milliseconds delay;
    } cases[] = {{0, milliseconds(0)},     {1, milliseconds(1000)},  {2, milliseconds(2000)},
                 {3, milliseconds(4000)},  {6, milliseconds(32000)}, {7, milliseconds(60000)},
                 {40, milliseconds(60000)}};
    for (const Case& c : cases) {
        EXPECT_EQ(StartBackoff::DelayAfter(c.fruitless), c.delay) << c.fruitless;
    }
}

// A start whose parts were all refused waits from 5 s on; a wait the server asked for is kept
// (capped before it gets here), and never shortens the usual series.
TEST(StartBackoff, RefusedStartsWaitLongerAndRetryAfterIsKept) {
    using std::chrono::seconds;
    const StartRefusal refused{true, std::nullopt, "503 Service Unavailable"};
    const StartRefusal asked3{true, seconds(3), ""};
    const StartRefusal asked600{true, seconds(600), ""};
    struct Case {
        int32_t fruitless;
        StartRefusal refusal;
        milliseconds delay;
    } cases[] = {
        {1, refused, milliseconds(5000)},   {2, refused, milliseconds(10000)},
        {3, refused, milliseconds(20000)},  {5, refused, milliseconds(60000)},
        {1, asked3, milliseconds(3000)},    {2, asked3, milliseconds(3000)},
        {3, asked3, milliseconds(4000)},    {1, asked600, milliseconds(600000)},
        {0, refused, milliseconds(0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartBackoff::DelayAfter(c.fruitless, c.refusal), c.delay) << c.fruitless;
    }

    StartBackoff backoff;
    EXPECT_EQ(backoff.StartEnded("http://a/x", false, refused), milliseconds(5000));
    std::optional<StartBackoff::Wait> wait = backoff.Waiting("http://a/x");
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(wait->why, "503 Service Unavailable");
    EXPECT_GT(wait->notBefore, StartBackoff::Clock::now() + seconds(4));
    EXPECT_FALSE(backoff.Waiting("http://a/y").has_value());
}

TEST(StartBackoff, CountsPerEntryAndAnyByteClearsIt) {
    StartBackoff backoff;
    EXPECT_TRUE(backoff.Due("http://a/x"));
    EXPECT_EQ(backoff.FruitlessStarts("http://a/x"), 0);

    backoff.StartEnded("http://a/x", false);
    backoff.StartEnded("http://a/x", false);
    EXPECT_EQ(backoff.FruitlessStarts("http://a/x"), 2);
    EXPECT_FALSE(backoff.Due("http://a/x"));
    // Another entry is not held back.
    EXPECT_TRUE(backoff.Due("http://a/y"));
    EXPECT_EQ(backoff.FruitlessStarts("http://a/y"), 0);

    backoff.StartEnded("http://a/x", true);
    EXPECT_EQ(backoff.FruitlessStarts("http://a/x"), 0);
    EXPECT_TRUE(backoff.Due("http://a/x"));
}

}  // namespace
}  // namespace tolvane
