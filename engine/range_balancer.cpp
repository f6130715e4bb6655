#include "engine/range_balancer.h"

#include <cinttypes>
#include <limits>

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
// Room the cut leaves behind the worker's position: a block it holds may still be written.
constexpr int64_t kCutMargin = 4 * static_cast<int64_t>(kBlockSize);

}  // namespace

int64_t CutPoint(int64_t position, int64_t endload) {
    const int64_t left = endload - position + 1;
    if (left <= kCutMinLeft) return 0;
    const int64_t cut = (position + left / 2) / kCutAlign * kCutAlign;
    if (cut < position + kCutMargin || cut > endload) return 0;
    return cut;
}

void LaunchRange(Engine& engine, PartRecord* record) {
    record->bytesAtLaunch.store(record->bytesDone.load());
    record->started.store(true);
    engine.threads.Launch([record] { DownloadPart(record); });
    // The slot was filled before this look, so a stop either saw the record or is seen here.
    if (engine.run.closing.load() || engine.run.stopAll.load() || engine.run.userBreak.load()) {
        std::lock_guard<std::mutex> guard(record->fileMutex);
        record->forceClosed.store(true);
        record->CloseFilesLocked();
        record->AbortTransfer();
    }
}

bool RangeBalancer::Stopping() const {
    return engine_.run.closing.load() || engine_.run.stopAll.load() || engine_.run.userBreak.load() ||
           engine_.failure.raised.load() || engine_.progress.mode.load() != TransferMode::Parts;
}

void RangeBalancer::Record(int slot, uint32_t now, int64_t bytes) {
    std::deque<Sample>& samples = samples_[slot];
    if (!samples.empty() && bytes < samples.back().bytes) samples.clear();
    samples.push_back({now, bytes});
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

void RangeBalancer::Round() {
    if (Stopping()) return;
    const uint32_t now = TickMs();
    const int count = engine_.parts.rangeCount.load();
    int running = 0;
    std::vector<PartRecord*> waiting;
    for (int i = 0; i < count; ++i) {
        PartRecord* record = engine_.parts.Slot(i);
        if (!record || record->done.load()) {
            samples_[i].clear();
            continue;
        }
        if (!record->started.load()) {
            waiting.push_back(record);
            continue;
        }
        ++running;
        Record(i, now, record->bytesDone.load());
        bestRate_ = std::max(bestRate_, Rate(i));
    }
    for (PartRecord* record : waiting) {
        if (running >= kPartCount) break;
        Trace("\nStarting range %d", record->index);
        LaunchRange(engine_, record);
        ++running;
    }
    if (running >= kPartCount || count >= kMaxRanges || !waiting.empty()) return;

    // How long each running range still needs; a range whose rate is not known yet is assumed
    // to run as fast as the fastest connection of this download did, finished ones among them.
    const double fastest = bestRate_;
    constexpr double kNever = std::numeric_limits<double>::infinity();
    int slowest = -1;
    double slowestMs = 0;
    std::array<double, kMaxRanges> needs{};
    for (int i = 0; i < count; ++i) {
        PartRecord* record = engine_.parts.Slot(i);
        if (!record || record->done.load() || !record->started.load()) continue;
        const int64_t left = record->Length() - record->bytesDone.load();
        const double rate = Rate(i);
        const double known = rate >= 0 ? rate : fastest;
        needs[i] = left <= 0 ? 0 : known > 0 ? static_cast<double>(left) / known : kNever;
        if (rate >= 0 && left > kCutMinLeft && (slowest < 0 || needs[i] > slowestMs)) {
            slowest = i;
            slowestMs = needs[i];
        }
    }
    if (slowest < 0) return;
    // Measured against the range that ends first (a connection is free now, so when none runs
    // beside it, against now): two long ranges side by side must not keep each other whole.
    double othersMs = kNever;
    bool others = false;
    for (int i = 0; i < count; ++i) {
        PartRecord* record = engine_.parts.Slot(i);
        if (i == slowest || !record || record->done.load() || !record->started.load()) continue;
        othersMs = std::min(othersMs, needs[i]);
        others = true;
    }
    if (!others) othersMs = 0;
    if (othersMs == kNever || slowestMs <= othersMs + kCutMinGainMs) return;
    Cut(slowest);
}

bool RangeBalancer::Cut(int slot) {
    PartRecord* slow = engine_.parts.Slot(slot);
    const int number = engine_.parts.rangeCount.load();
    if (!slow || number >= kMaxRanges || engine_.parts.Slot(number)) return false;
    const StartPlan& plan = *slow->plan;
    const std::string& target = plan.target;
    // The count first: a kill from here on leaves a set whose ranges a resume reads by number;
    // a number no line was written for yet is simply unused.
    if (WriteRangeCount(FileInfoPath(target), number + 1) != 0) return false;
    int64_t cut = 0;
    int64_t endload = 0;
    {
        std::lock_guard<std::mutex> guard(slow->fileMutex);
        if (!slow->trackingFile || slow->done.load()) return false;
        const int64_t startload = slow->startload.load();
        const int64_t bytesDone = slow->bytesDone.load();
        endload = slow->endload.load();
        cut = CutPoint(startload + bytesDone, endload);
        if (cut == 0) return false;
        // The shorter range is on disk before anyone fetches the second half; the worker reads
        // its end under this lock and stops there.
        slow->endload.store(cut - 1);
        WriteTrackingLine(slow->trackingFile, startload, cut - 1, bytesDone);
    }
    Trace("\nRange %d cut at %" PRId64 "; range %d takes %" PRId64 "-%" PRId64, slot, cut, number,
          cut, endload);
    // Whatever an earlier run left at the new number is of no use to it.
    DeleteOwnPartFiles(OwnFiles(target, plan.originUrl), number);
    PartRecord* record = new PartRecord();
    record->Reset(engine_, slow->plan, number, cut, endload, PartDataPath(target, number),
                  slow->ifRange);
    record->fileSize = slow->fileSize;
    engine_.parts.SetSlot(number, record);
    engine_.parts.rangeCount.store(number + 1);
    LaunchRange(engine_, record);
    return true;
}

}  // namespace tolvane
