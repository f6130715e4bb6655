#include "engine/range_balancer.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <limits>
#include <mutex>

#include "engine/part_worker.h"
#include "engine/transfer_loop.h"
#include "platform/clock.h"
#include "platform/trace.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// Rates over less than this are noise.
constexpr uint32_t kRateMinSpanMs = 500;
// Samples closer than this to the one before replace the latest instead of adding one: blocks
// may come hundreds of times a second, and the window needs no finer grain.
constexpr uint32_t kSampleStepMs = 100;
// How closely the moment a cut falls due is looked for, and the least time between two such
// looks, so a cut that cannot be made never keeps the monitor busy.
constexpr uint32_t kDueGrainMs = 20;
constexpr double kNever = std::numeric_limits<double>::infinity();

int64_t AlignDown(int64_t at) { return at / kCutAlign * kCutAlign; }

}  // namespace

std::vector<int64_t> CutPoints(int64_t position, int64_t endload, double rate, double newRate,
                               int pieces) {
    std::vector<int64_t> cuts;
    const int64_t left = endload - position + 1;
    if (pieces <= 0 || left <= 0 || newRate <= 0) return cuts;
    // A range that only just started is expected to run like a new one: treated as stalled, it
    // would give away all but the margin and close the connection it had just opened.
    const double own = rate < 0 ? newRate : rate;
    const double share = static_cast<double>(left) / (own + pieces * newRate);
    const double kept = share * own;
    const double piece = share * newRate;
    int64_t floor = (position + kCutMargin + kCutAlign - 1) / kCutAlign * kCutAlign;
    for (int k = 0; k < pieces; ++k) {
        int64_t cut = AlignDown(position + std::llround(kept + k * piece));
        cut = std::max(cut, floor);
        // Each piece holds at least kCutAlign bytes: its own start and the next one apart.
        if (cut > endload || endload - cut + 1 < kCutAlign) break;
        cuts.push_back(cut);
        floor = cut + kCutAlign;
    }
    return cuts;
}

uint32_t CutGainFloorMs(double answerMs) {
    if (answerMs < 0) return kCutMinGainMs;
    const double floor = std::ceil(answerMs * kCutGainAnswers);
    return static_cast<uint32_t>(std::clamp(floor, static_cast<double>(kCutLeastGainMs),
                                            static_cast<double>(kCutMinGainMs)));
}

std::vector<CutShare> PlanCuts(const std::vector<RangeOutlook>& ranges, int freeConnections,
                               int freeRanges, double bestRate, uint32_t minGainMs) {
    std::vector<CutShare> shares;
    int spare = std::min(freeConnections, freeRanges);
    if (spare <= 0 || bestRate <= 0 || ranges.empty()) return shares;
    // The download's balanced end: what is left, shared by every connection, the free ones at
    // the best rate.
    double left = 0;
    double rates = spare * bestRate;
    for (const RangeOutlook& range : ranges) {
        left += static_cast<double>(std::max<int64_t>(range.endload - range.position + 1, 0));
        rates += range.rate >= 0 ? range.rate : bestRate;
    }
    const double balancedMs = left / rates;
    const double thresholdMs =
        std::max(static_cast<double>(minGainMs), balancedMs * kCutGainShare);
    const double minPiece =
        std::max(static_cast<double>(kCutMinPiece), bestRate * kCutMinPieceMs);

    auto endMs = [&](const RangeOutlook& range, int pieces) {
        const double rest = static_cast<double>(range.endload - range.position + 1);
        const double rate = (range.rate >= 0 ? range.rate : bestRate) + pieces * bestRate;
        return rest <= 0 ? 0 : rate > 0 ? rest / rate : kNever;
    };
    // Only a range that would end well after the download is cut; once it is, the free
    // connections go to it while it would still end after the balanced end.
    std::vector<int> pieces(ranges.size(), 0);
    std::vector<bool> open(ranges.size(), false);
    for (size_t i = 0; i < ranges.size(); ++i) {
        open[i] = ranges[i].cuttable && endMs(ranges[i], 0) > balancedMs + thresholdMs;
    }
    while (spare > 0) {
        int latest = -1;
        double latestMs = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            if (!open[i]) continue;
            const double ms = endMs(ranges[i], pieces[i]);
            if (latest < 0 || ms > latestMs) {
                latest = static_cast<int>(i);
                latestMs = ms;
            }
        }
        if (latest < 0 || latestMs <= balancedMs) break;
        const RangeOutlook& range = ranges[static_cast<size_t>(latest)];
        const double rest = static_cast<double>(range.endload - range.position + 1) - kCutMargin;
        const double own = std::max(range.rate >= 0 ? range.rate : bestRate, 0.0);
        const double piece = rest * bestRate / (own + (pieces[latest] + 1) * bestRate);
        if (piece < minPiece) {
            open[latest] = false;
            continue;
        }
        ++pieces[latest];
        --spare;
    }
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (pieces[i] > 0) shares.push_back({ranges[i].slot, pieces[i]});
    }
    return shares;
}

bool LaunchRange(DownloadLane& lane, std::shared_ptr<PartRecord> record, bool connectionTaken) {
    if (!connectionTaken && !lane.connections.TryTake()) return false;
    record->holdsConnection.store(true);
    record->bytesAtLaunch.store(record->bytesDone.load());
    record->started.store(true);
    lane.threads.Launch([record] { DownloadPart(record.get()); });
    // The slot was filled before this look, so a stop either saw the record or is seen here.
    if (lane.scheduler.Closing() || record->DownloadBreaking() || record->DownloadStopRequested()) {
        std::lock_guard<std::mutex> guard(record->fileMutex);
        record->forceClosed.store(true);
        record->CloseFilesLocked();
        record->AbortTransfer();
    }
    return true;
}

bool RangeBalancer::Stopping() const {
    return lane_.scheduler.Closing() || download_.Breaking() || download_.StopRequested() ||
           lane_.failure.raised.load() || lane_.progress.mode.load() != TransferMode::Parts;
}

void RangeBalancer::Record(int slot, uint32_t now, int64_t bytes) {
    std::deque<Sample>& samples = samples_[slot];
    if (!samples.empty() && bytes < samples.back().bytes) samples.clear();
    const size_t n = samples.size();
    if (n >= 2 && static_cast<uint32_t>(now - samples[n - 2].at) < kSampleStepMs) {
        samples.back() = {now, bytes};
    } else {
        samples.push_back({now, bytes});
    }
    // One sample at or before the window's start stays, so the window is always spanned.
    while (samples.size() > 2 && static_cast<uint32_t>(now - samples[1].at) >= kRateWindowMs) {
        samples.pop_front();
    }
}

double RangeBalancer::Rate(int slot) const {
    const std::deque<Sample>& samples = samples_[slot];
    if (samples.size() < 2) return -1;
    const uint32_t span = samples.back().at - samples.front().at;
    if (span < kRateMinSpanMs) return -1;
    return static_cast<double>(samples.back().bytes - samples.front().bytes) / span;
}

double RangeBalancer::RateIfSilent(int slot, uint32_t at) const {
    const std::deque<Sample>& samples = samples_[slot];
    if (samples.empty()) return -1;
    // Record's rule, as if (at, the last count) had been pushed.
    size_t front = 0;
    while (front + 1 < samples.size() &&
           static_cast<uint32_t>(at - samples[front + 1].at) >= kRateWindowMs) {
        ++front;
    }
    const uint32_t span = at - samples[front].at;
    if (span < kRateMinSpanMs) return -1;
    return static_cast<double>(samples.back().bytes - samples[front].bytes) / span;
}

bool RangeBalancer::CutDueIfSilent(std::vector<RangeOutlook> ranges, int spare, int freeRanges,
                                   uint32_t at) const {
    for (RangeOutlook& range : ranges) range.rate = RateIfSilent(range.slot, at);
    return !PlanCuts(ranges, spare, freeRanges, bestRate_, CutGainFloorMs(quickestAnswerMs_))
                .empty();
}

void RangeBalancer::Round() {
    due_.reset();
    if (Stopping()) return;
    const uint32_t now = TickMs();
    const int count = ranges_.rangeCount.load();
    int running = 0;
    // Ranges of this run that ended short of their answer's end: each took its connection with
    // it (a cut range stops where the cut fell, its request still owing the rest).
    int closed = 0;
    std::vector<std::shared_ptr<PartRecord>> waiting;
    for (int i = 0; i < count; ++i) {
        PartRecord* record = ranges_.Slot(i);
        if (!record || record->done.load()) {
            samples_[i].clear();
            if (record && record->started.load() && !record->connectionLeft.load()) ++closed;
            continue;
        }
        if (!record->started.load()) {
            waiting.push_back(ranges_.Share(i));
            continue;
        }
        ++running;
        Record(i, now, record->bytesDone.load());
        bestRate_ = std::max(bestRate_, Rate(i));
        if (const int64_t answered = record->answerMicros.load(); answered >= 0) {
            const double ms = static_cast<double>(answered) / 1000.0;
            if (quickestAnswerMs_ < 0 || ms < quickestAnswerMs_) quickestAnswerMs_ = ms;
        }
    }
    // The download's share of the list's connections, read once a round: it shrinks as other
    // downloads start, and ranges past it wait for one of the download's own to end.
    const int share = lane_.ConnectionShare();
    for (const std::shared_ptr<PartRecord>& record : waiting) {
        if (running >= share || !lane_.connections.TryTake()) break;
        Trace("\nStarting range %d", record->index);
        LaunchRange(lane_, record, true);
        ++running;
    }
    if (running >= share || count >= kMaxRanges || !waiting.empty()) return;
    // A new piece goes out only on a connection the download has in hand: one a finished range
    // left idle, or one of its share it never opened. A connection a cut range closed is not
    // replaced, so the download never opens more than its share. A piece that finds every
    // connection of the list taken waits like any range.
    const int spare = std::min(share - running - closed,
                               kConnectionsInAll - lane_.connections.Open());
    if (spare <= 0) return;

    std::vector<RangeOutlook> ranges;
    for (int i = 0; i < count; ++i) {
        PartRecord* record = ranges_.Slot(i);
        if (!record || record->done.load() || !record->started.load()) continue;
        RangeOutlook range;
        range.slot = i;
        {
            std::lock_guard<std::mutex> guard(record->fileMutex);
            range.cuttable = record->trackingFile != nullptr;
        }
        range.position = record->startload.load() + record->bytesDone.load();
        range.endload = record->endload.load();
        range.rate = Rate(i);
        ranges.push_back(range);
    }
    const std::vector<CutShare> shares =
        PlanCuts(ranges, spare, kMaxRanges - count, bestRate_, CutGainFloorMs(quickestAnswerMs_));
    if (shares.empty()) {
        // Every sample of this look is out of the window a window from now: rates are final
        // then, so a cut not due by then never falls due without an event. Silent ranges only
        // slow down meanwhile, so the first moment it is due is searched for between.
        uint32_t later = kRateWindowMs;
        if (!CutDueIfSilent(ranges, spare, kMaxRanges - count, now + later)) return;
        uint32_t sooner = 0;
        while (later - sooner > kDueGrainMs) {
            const uint32_t middle = sooner + (later - sooner) / 2;
            if (CutDueIfSilent(ranges, spare, kMaxRanges - count, now + middle)) {
                later = middle;
            } else {
                sooner = middle;
            }
        }
        due_ = now + std::max(later, kDueGrainMs);
        return;
    }
    for (const CutShare& share : shares) {
        PartRecord* record = ranges_.Slot(share.slot);
        if (!record) continue;
        const int64_t position = record->startload.load() + record->bytesDone.load();
        const std::vector<int64_t> cuts =
            CutPoints(position, record->endload.load(), Rate(share.slot), bestRate_, share.pieces);
        // From the far end: each cut gives the range's current tail to a new range.
        for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
            if (!Cut(share.slot, *cut)) break;
        }
    }
}

bool RangeBalancer::Cut(int slot, int64_t cut) {
    PartRecord* slow = ranges_.Slot(slot);
    const int number = ranges_.rangeCount.load();
    if (!slow || number >= kMaxRanges || ranges_.Slot(number)) return false;
    const StartPlan& plan = *slow->plan;
    const std::string& target = plan.target;
    {
        // Checked before the count grows: a number is taken only for a cut that happens.
        std::lock_guard<std::mutex> guard(slow->fileMutex);
        const int64_t position = slow->startload.load() + slow->bytesDone.load();
        if (!slow->trackingFile || slow->done.load() || cut < position + kCutMargin ||
            cut > slow->endload.load()) {
            return false;
        }
    }
    // The count first: a kill from here on leaves a set whose ranges a resume reads by number;
    // a number no line was written for yet is simply unused.
    if (WriteRangeCount(FileInfoPath(target), number + 1) != 0) return false;
    int64_t endload = 0;
    {
        std::lock_guard<std::mutex> guard(slow->fileMutex);
        const int64_t startload = slow->startload.load();
        const int64_t bytesDone = slow->bytesDone.load();
        endload = slow->endload.load();
        if (!slow->trackingFile || slow->done.load() || cut < startload + bytesDone + kCutMargin ||
            cut > endload) {
            return false;
        }
        // The shorter range is on disk before anyone fetches the rest; the worker reads its end
        // under this lock and stops there.
        slow->endload.store(cut - 1);
        WriteTrackingLine(slow->trackingFile, startload, cut - 1, bytesDone);
    }
    Trace("\nRange %d cut at %" PRId64 "; range %d takes %" PRId64 "-%" PRId64, slot, cut, number,
          cut, endload);
    // Whatever an earlier run left at the new number is of no use to it.
    DeleteOwnPartFiles(OwnFiles(target, plan.originUrl), number);
    auto record = std::make_shared<PartRecord>();
    record->Reset(lane_, slow->plan, number, cut, endload, PartDataPath(target, number),
                  slow->ifRange);
    record->fileSize = slow->fileSize;
    ranges_.SetSlot(number, record);
    ranges_.rangeCount.store(number + 1);
    LaunchRange(lane_, record);
    return true;
}

}  // namespace tolvane
