// The speed graph's samples and the scale fitted after a download's sixth one.

#include "control/speed_graph.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvane {
namespace {

// Feeds rates as fresh samples of a running download whose graph was just reset.
double ScaleAfter(const std::vector<double>& rates, int32_t* samplesOut = nullptr) {
    RateHistory history{};
    int32_t samples = 0;
    double scale = 120.0;
    for (double rate : rates) AdvanceSpeedGraph(history, {true, true, rate}, samples, scale);
    if (samplesOut) *samplesOut = samples;
    return scale;
}

TEST(SpeedGraph, ScaleIsFittedOnceAtTheSixthSampleFromTheThreeNewest) {
    const struct {
        std::vector<double> rates;
        double scale;
    } cases[] = {
        {{500, 500, 500, 5, 6, 7}, 12.0},          // slow: the three newest decide, not the mean of all
        {{1, 1, 1, 130, 130, 130}, 156.0},          // fast: mean * 1.2
        {{1, 1, 1, 50, 50, 50}, 120.0},             // in between: unchanged
        {{500, 500, 500, 5, 6}, 120.0},             // five samples only: nothing decided yet
        {{1, 1, 1, 50, 50, 50, 1, 1, 1, 1}, 120.0}, // decided once: later slow samples change nothing
        {{1, 1, 1, 5, 6, 7, 500, 500, 500}, 12.0},
    };
    for (const auto& c : cases) {
        int32_t samples = 0;
        EXPECT_DOUBLE_EQ(ScaleAfter(c.rates, &samples), c.scale) << c.rates.size() << " samples";
        EXPECT_EQ(samples, c.rates.size() >= 6 ? 6 : static_cast<int32_t>(c.rates.size()));
    }
}

TEST(SpeedGraph, IdlePushesZeroAndBusyWithoutNewRateKeepsTheHistory) {
    RateHistory history{};
    int32_t samples = 0;
    double scale = 120.0;
    AdvanceSpeedGraph(history, {true, true, 40.0}, samples, scale);
    AdvanceSpeedGraph(history, {true, true, 80.0}, samples, scale);
    EXPECT_EQ(history[0], 80.0);
    EXPECT_EQ(history[1], 40.0);
    // No new rate: neither shifted nor counted.
    AdvanceSpeedGraph(history, {true, false, 99.0}, samples, scale);
    EXPECT_EQ(history[0], 80.0);
    EXPECT_EQ(samples, 2);
    // Idle: a zero goes in front, whatever the rate says; the oldest drops out.
    AdvanceSpeedGraph(history, {false, true, 99.0}, samples, scale);
    EXPECT_EQ(history[0], 0.0);
    EXPECT_EQ(history[1], 80.0);
    EXPECT_EQ(samples, 2);
    for (int i = 0; i < kGraphBars; ++i) AdvanceSpeedGraph(history, {false, false, 0.0}, samples, scale);
    EXPECT_EQ(history, RateHistory{});
}

}  // namespace
}  // namespace tolvane
