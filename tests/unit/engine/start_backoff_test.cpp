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
