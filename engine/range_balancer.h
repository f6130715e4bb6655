#pragma once
// Keeps a multipart download's connections busy to its end: a range waiting for a connection
// gets one as soon as one is free, and free connections take over pieces of every range that
// would otherwise end well after the download as a whole could.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "engine/state/engine_state.h"

namespace tolvane {

// A range is cut only when it would end later than the download could if every connection
// shared what is left, by more than a share of that time and never by less than a floor ...
// Each cut costs what is already on its way to the old connection, most of a window on a long
// link, and the new request's wait for its answer; eager cuts of ranges that a lossy link merely
// slowed for a moment fetched an eighth of the file twice. So the floor is this many of the
// server's answer times ...
constexpr uint32_t kCutGainAnswers = 12;
// ... within these bounds: a second on a long link (and while no answer was timed yet), less
// where answers come at once, so the last ranges of a download still share the connections that
// came free.
constexpr uint32_t kCutMinGainMs = 1000;
constexpr uint32_t kCutLeastGainMs = 250;
// ... the share of the download's expected remaining time ...
constexpr double kCutGainShare = 0.5;
// ... and when each piece it gives away is worth a request: at least this many bytes, and at
// least what a connection moves in that many ms at the best rate of the download.
constexpr int64_t kCutMinPiece = 256 * 1024;
constexpr uint32_t kCutMinPieceMs = 150;
// Rates are measured over this much of the recent past.
constexpr uint32_t kRateWindowMs = 3000;
// Cuts fall on multiples of this.
constexpr int64_t kCutAlign = 64 * 1024;
// Room a cut leaves behind the worker's position: a block it holds may still be written.
constexpr int64_t kCutMargin = 4 * kCutAlign;

// One running range as the balancer sees it.
struct RangeOutlook {
    int slot = 0;
    int64_t position = 0;  // the first byte it has not fetched yet
    int64_t endload = 0;
    double rate = -1;       // bytes per ms over the window; negative while not known
    bool cuttable = false;  // its files are open, so its line can be shortened now
};

// How many new ranges a running range gives pieces to.
struct CutShare {
    int slot = 0;
    int pieces = 0;
};

// The least gain worth a cut when the server answers a request in answerMs (negative while not
// known).
uint32_t CutGainFloorMs(double answerMs);

// Shares free connections (at most freeRanges new numbers) among the ranges that would end too
// late: each goes to the range that would still end last with it, while that range ends more
// than the threshold (never less than minGainMs) after the download's balanced end. bestRate is
// what a new connection is expected to make; nothing is cut while it is not known.
std::vector<CutShare> PlanCuts(const std::vector<RangeOutlook>& ranges, int freeConnections,
                               int freeRanges, double bestRate,
                               uint32_t minGainMs = kCutMinGainMs);

// Where the pieces of [position, endload] begin when a range at rate keeps the first and pieces
// new connections at newRate take the rest, so that all would end together (a negative rate, not
// known yet, counts as newRate). Ascending, on kCutAlign, at least kCutMargin past position;
// fewer (or none) when the rest is too short.
std::vector<int64_t> CutPoints(int64_t position, int64_t endload, double rate, double newRate,
                               int pieces);

class RangeBalancer {
  public:
    // download is the one the balancer looks after; it outlives the balancer.
    RangeBalancer(DownloadLane& lane, Download& download)
        : lane_(lane), download_(download), ranges_(download.ranges) {}

    // One look at the running download: launches ranges that wait for a connection, then cuts
    // ranges that would end too late. Called by the monitor whenever it wakes.
    void Round();
    // When the last look found nothing to cut but free connections, the first moment (TickMs)
    // at which a cut would be due if no range wrote another byte: silent ranges' rates fall as
    // time passes. None while nothing but an event (a block, a range's end, a free connection)
    // can change what the balancer would do.
    std::optional<uint32_t> Due() const { return due_; }

  private:
    struct Sample {
        uint32_t at;
        int64_t bytes;
    };
    // Bytes per millisecond of slot i over the window; negative while too little is known.
    double Rate(int slot) const;
    // Rate(slot) as it would read after a sample at `at` with no byte more than the last one.
    double RateIfSilent(int slot, uint32_t at) const;
    // Whether the plan for ranges would cut at `at` if no range wrote another byte until then.
    bool CutDueIfSilent(std::vector<RangeOutlook> ranges, int spare, int freeRanges,
                        uint32_t at) const;
    void Record(int slot, uint32_t now, int64_t bytes);
    // Gives [cut, end of slot's range] to a new range; false when that cannot be done now.
    bool Cut(int slot, int64_t cut);
    bool Stopping() const;

    DownloadLane& lane_;
    Download& download_;
    DownloadRanges& ranges_;
    std::array<std::deque<Sample>, kMaxRanges> samples_;
    // The best rate any range of this download has run at in this run: what a new connection is
    // expected to make.
    double bestRate_ = 0;
    // The quickest answer to a range's request in this run, in ms; negative while none came.
    double quickestAnswerMs_ = -1;
    std::optional<uint32_t> due_;
};

// Launches the worker of a range record on one of the list's connections (taken here unless the
// caller took it) and marks it started; a stop that came meanwhile closes it at once. False,
// with the record left waiting, when no connection is free.
bool LaunchRange(DownloadLane& lane, std::shared_ptr<PartRecord> record,
                 bool connectionTaken = false);

}  // namespace tolvane
