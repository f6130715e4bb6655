#pragma once
// What the command-line client shows while it works: on a terminal one live line per running
// download (eight part bars, percentage, size, rate, time left), drawn again in place; otherwise
// one plain line per change of an entry's state. It only reads snapshots.

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "control/view_snapshot.h"

namespace tolvane::cli {

struct PartProgress {
    int64_t done = 0;
    int64_t length = 0;
};

// Eight bars of width characters each (one bar for a single connection), e.g. "[###  |#####|...]".
std::string PartBars(const std::vector<PartProgress>& parts, int width);

// Bytes per second over the last few seconds of samples, known from the first second on.
class RateAverage {
public:
    using Clock = std::chrono::steady_clock;
    // A new download starts the average afresh.
    void Reset();
    void Add(Clock::time_point at, int64_t bytes);
    // 0 until samples span at least a second.
    double BytesPerSecond() const;

private:
    std::deque<std::pair<Clock::time_point, int64_t>> samples_;
};

class ProgressReport {
public:
    ProgressReport(FILE* out, bool terminal);
    // Prints what changed since the last snapshot.
    void Update(const ViewSnapshot& snapshot,
                RateAverage::Clock::time_point now = RateAverage::Clock::now());
    // Ends a live line, if one is open.
    void Finish();

private:
    void PrintState(const std::string& line);
    FILE* out_;
    bool terminal_;
    // The line last printed for each entry: it prints again only when its text changes, wherever
    // its row has moved.
    std::map<EntryId, std::string> lastLines_;
    // Lines of the live block last drawn; the cursor stands at the end of its last one.
    int liveLines_ = 0;
    // The rate of each running download.
    std::map<EntryId, RateAverage> rates_;
};

}  // namespace tolvane::cli
