#pragma once
// The header's speed graph: ten rate samples in KB/s (index 0 the newest) and the rate that fills
// a bar. The list pushes one sample per paint; the scale is fitted once per download, after its
// sixth sample, and the engine resets it at every start.

#include <array>
#include <cstdint>

namespace tolvane {

constexpr int kGraphBars = 10;
using RateHistory = std::array<double, kGraphBars>;

struct GraphSample {
    bool busy = false;         // a download runs
    bool rateUpdated = false;  // the engine computed a new rate since the last sample
    double rateKBps = 0.0;
};

// One paint's step: idle pushes 0.0; a new rate is pushed and counted, and at the sixth sample
// the mean of the three newest picks the scale (below 7 -> 12.0, above 120 -> mean * 1.2, else
// unchanged). Nothing changes while busy without a new rate. Returns whether samples was 5 and
// the scale was decided now.
bool AdvanceSpeedGraph(RateHistory& history, const GraphSample& sample, int32_t& samples,
                       double& scale);

}  // namespace tolvane
