#pragma once
// What the command-line client shows while it works: on a terminal one live line per download
// (eight part bars, percentage, size, rate, time left); otherwise one plain line per change of
// an entry's state.

#include <cstdio>
#include <string>
#include <vector>

#include "engine/state/engine_state.h"

namespace tolvane::cli {

struct PartProgress {
    int64_t done = 0;
    int64_t length = 0;
};

// Eight bars of width characters each (one bar for a single connection), e.g. "[###  |#####|...]".
std::string PartBars(const std::vector<PartProgress>& parts, int width);
// "12.3 MiB", "512 B".
std::string HumanSize(int64_t bytes);
// "1:02:03", "4:05", or "--:--" when unknown.
std::string TimeLeft(int64_t remainingBytes, double rateKBps);

class ProgressReport {
public:
    ProgressReport(FILE* out, bool terminal);
    // Reads the engine and the queue, writes the current entry's byte count into the queue as
    // the window's painting does, and prints what changed.
    void Update(Engine& engine);
    // Ends a live line, if one is open.
    void Finish();

private:
    void PrintState(const DownloadItem& row, int32_t phase);
    FILE* out_;
    bool terminal_;
    std::vector<int32_t> lastStates_;
    bool lineOpen_ = false;
};

// The state as the list would name it.
std::string StateText(int32_t state, int32_t phase, int32_t resumable);

}  // namespace tolvane::cli
