/*
 * Turns snapshot values into the short texts that the front ends show. Nothing here keeps state or
 * touches the engine, so calls may come in any order. StatusText picks between PhaseText and
 * StateName, and PercentText appends EstimatedTime when the rate allows it. Two sets of units live
 * side by side: the list's texts stay in K and KB/Sec, while HumanSize and HumanRate pick a unit
 * to fit the value.
 */
#include "control/display_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "queue/download_queue.h"

namespace tolvane {
namespace {

// Results longer than 255 characters are cut. The arguments must match the format's conversions,
// as printf demands.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[256];
    snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

std::string StateName(DownloadState state) {
    switch (state) {
        case DownloadState::Pending:
            return "Pending";
        case DownloadState::Completed:
            return "Completed";
        case DownloadState::PartiallyCompleted:
            return "Partially Completed";
        case DownloadState::Error:
            return "Error";
        // InProgress ends here too; StatusText sends it to PhaseText before asking for a name.
        default:
            return "Unknown";
    }
}

std::string PhaseText(RunPhase phase, int32_t resumable) {
    if (phase == RunPhase::Connecting) return "Connecting ...";
    if (phase == RunPhase::Joining) return "Merging File ...";
    return resumable ? "Download In Progress (can resume)" : "Download In Progress (cannot resume)";
}

std::string StatusText(DownloadState state, RunPhase phase, int32_t resumable,
                       const std::string& errorReason) {
    if (state == DownloadState::InProgress) return PhaseText(phase, resumable);
    if (state == DownloadState::Error) {
        return StateName(state) + ": " + (errorReason.empty() ? kErrorDetail : errorReason);
    }
    return StateName(state);
}

std::string PercentText(uint64_t done, uint64_t size, double rateKBps) {
    const double percent = static_cast<double>(done) * 100.0 / static_cast<double>(size);
    std::string text = Format("%.2f%%      Size : %.1fK / %.1fK", percent,
                              static_cast<double>(done) / 1024.0, static_cast<double>(size) / 1024.0);
    // The threshold also keeps EstimatedTime from dividing by a zero rate.
    if (rateKBps > 0.1) text += "        Est. Time   " + EstimatedTime(size - done, rateKBps);
    return text;
}

std::string EstimatedTime(uint64_t remaining, double rateKBps) {
    // Whole KiB over KB/s: 3143680 bytes are 3070 KiB, which at 10 KB/s take 307 s, shown as
    // 0:05:07.
    const uint64_t seconds = static_cast<uint64_t>(static_cast<double>(remaining >> 10) / rateKBps);
    const uint64_t minutes = (seconds / 60) % 60;
    const uint64_t rest = seconds % 60;
    return Format("%" PRIu64 ":%s%" PRIu64 ":%s%" PRIu64, seconds / 3600, minutes > 9 ? "" : "0",
                  minutes, rest > 9 ? "" : "0", rest);
}

std::string OpenedSoFarText(int64_t done) {
    return Format("Opened so far : %.1f K ", static_cast<double>(done) / 1024.0);
}

std::string RateText(double rateKBps, bool busy) { return Format("Rate %.1f  KB/Sec", busy ? rateKBps : 0.0); }

std::string LimitText(int64_t bytesPerSecond) {
    if (bytesPerSecond <= 0) return std::string();
    // Rounds to the nearest KB: 1535 gives 1, 1536 gives 2.
    return Format("Limit %lld KB/Sec", static_cast<long long>((bytesPerSecond + 512) / 1024));
}

std::string HumanSize(int64_t bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // 1536 becomes 1.5 KiB after one step. TiB is the last unit, so larger sizes stay in it.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    if (unit == 0) return Format("%lld B", static_cast<long long>(bytes));
    return Format("%.1f %s", value, kUnits[unit]);
}

std::string HumanRate(double bytesPerSecond) {
    // Written as a negation so that NaN is caught as well as zero and negative rates.
    if (!(bytesPerSecond > 0.0)) return "0 B/s";
    return HumanSize(std::llround(bytesPerSecond)) + "/s";
}

std::string TimeLeft(int64_t remainingBytes, double bytesPerSecond) {
    if (!(bytesPerSecond > 0.0) || remainingBytes < 0) return "--:--";
    const double seconds = static_cast<double>(remainingBytes) / bytesPerSecond;
    if (seconds > 99.0 * 3600.0) return "--:--";
    // Rounded before the split, so 59.6 s shows as 1:00 and not 0:60.
    const long total = std::lround(seconds);
    if (total >= 3600) return Format("%ld:%02ld:%02ld", total / 3600, (total / 60) % 60, total % 60);
    return Format("%ld:%02ld", total / 60, total % 60);
}

std::string StatusLine(const std::string& text, bool stopAll) {
    if (text == kReadyText || text == kStoppedText) {
        return stopAll ? kStoppedText : kReadyText;
    }
    return text;
}

}  // namespace tolvane
