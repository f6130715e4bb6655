/*
 * Keeps the graph's rate history and fits its scale once, with the caller holding all state
 * between calls.
 */
#include "control/speed_graph.h"

#include <algorithm>

namespace tolvane {
namespace {

void Push(RateHistory& history, double value) {
    // The ranges overlap, so copying runs from the back; the oldest value drops out.
    std::copy_backward(history.begin(), history.end() - 1, history.end());
    history[0] = value;
}

}  // namespace

bool AdvanceSpeedGraph(RateHistory& history, const GraphSample& sample, int32_t& samples,
                       double& scale) {
    if (!sample.busy) {
        Push(history, 0.0);
        return false;
    }
    if (!sample.rateUpdated) return false;
    Push(history, sample.rateKBps);
    if (samples < 5) {
        ++samples;
        return false;
    }
    // A count of 6 means already fitted, so later rates leave the scale alone.
    if (samples != 5) return false;
    const double mean = (history[0] + history[1] + history[2]) / 3.0;
    if (mean < 7.0) {
        scale = 12.0;
    } else if (mean > 120.0) {
        scale = mean * 1.2;
    }
    samples = 6;
    return true;
}

}  // namespace tolvane
