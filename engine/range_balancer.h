#pragma once
// Keeps a multipart download's connections busy to its end: a range waiting for a connection
// gets one as soon as one is free, and a free connection takes over the second half of what the
// slowest range has left when that range would otherwise finish well after the others.

#include <array>
#include <cstdint>
#include <deque>

#include "engine/state/engine_state.h"

namespace tolvane {

// A range is cut only when more than this is left of it ...
constexpr int64_t kCutMinLeft = 2 * 1024 * 1024;
// ... and it would end more than this after the first of the other running ranges (or after now,
// when none runs beside it) at the rates they run at now.
constexpr uint32_t kCutMinGainMs = 2000;
// Rates are measured over this much of the recent past.
constexpr uint32_t kRateWindowMs = 3000;
// Cuts fall on multiples of this.
constexpr int64_t kCutAlign = 64 * 1024;

// Where the second half of what is left of [position, endload] begins: the middle of it, rounded
// down to kCutAlign; 0 when the rest is too short to cut.
int64_t CutPoint(int64_t position, int64_t endload);

class RangeBalancer {
  public:
    explicit RangeBalancer(Engine& engine) : engine_(engine) {}

    // One look at the running download: launches ranges that wait for a connection, then cuts
    // the slowest range when that pays. Called by the monitor every round.
    void Round();

  private:
    struct Sample {
        uint32_t at;
        int64_t bytes;
    };
    // Bytes per millisecond of slot i over the window; negative while too little is known.
    double Rate(int slot) const;
    void Record(int slot, uint32_t now, int64_t bytes);
    bool Cut(int slot);
    bool Stopping() const;

    Engine& engine_;
    std::array<std::deque<Sample>, kMaxRanges> samples_;
    // The best rate any range of this download has run at: what a new connection is expected to
    // make while its own rate is not known yet.
    double bestRate_ = 0;
};

// Launches the worker of a range record and marks it started; a stop that came meanwhile closes
// it at once.
void LaunchRange(Engine& engine, PartRecord* record);

}  // namespace tolvane
