#pragma once
// The texts every front end shows for a download: state names, the list's percent, time and
// rate lines, and the command-line client's human units. Pure functions of snapshot values, so
// the window and the client say the same thing and both are tested here once.

#include <cstdint>
#include <string>

#include "engine/state/part_snapshot.h"
#include "queue/download_queue.h"

namespace tolvane {

// "Pending", "Completed", "Partially Completed", "Error"; the list's status word.
std::string StateName(DownloadState state);
// What an entry in progress shows instead: "Connecting ...", "Merging File ...", or
// "Download In Progress (can resume)" / "(cannot resume)".
std::string PhaseText(RunPhase phase, int32_t resumable);
// The status as one line: StateName, PhaseText while in progress, and for an error its reason
// ("Error: 404 Not Found"; "Error: Unable to download this file." when none is known).
std::string StatusText(DownloadState state, RunPhase phase, int32_t resumable,
                       const std::string& errorReason = {});
constexpr const char* kErrorDetail = "Unable to download this file.";

// The status line as it stands: the run's own words ("Ready", "Download Stopped") follow whether
// the user stopped, whoever wrote the line last; any other text (a hover hint, an engine message)
// is kept.
std::string StatusLine(const std::string& text, bool stopAll);
constexpr const char* kReadyText = "Ready";
constexpr const char* kStoppedText = "Download Stopped";

// "%.2f%%      Size : %.1fK / %.1fK" of done against size, in bytes;
// with a rate above 0.1 KB/s "        Est. Time   " and EstimatedTime follow. size must be > 0.
std::string PercentText(uint64_t done, uint64_t size, double rateKBps = 0.0);
// Seconds left at rateKBps as "h:mm:ss" (307 s -> "0:05:07"); the hours are not padded.
std::string EstimatedTime(uint64_t remaining, double rateKBps);
// "Opened so far : %.1f K " for a download of unknown size.
std::string OpenedSoFarText(int64_t done);
// "Rate %.1f  KB/Sec"; 0.0 while no download runs.
std::string RateText(double rateKBps, bool busy);
// "Limit 512 KB/Sec" for a limit in bytes per second; empty for none.
std::string LimitText(int64_t bytesPerSecond);

// Command-line units: "512 B", "1.0 KiB", "12.3 MiB".
std::string HumanSize(int64_t bytes);
// "0 B/s", "512 B/s", "1.5 MiB/s".
std::string HumanRate(double bytesPerSecond);
// "2:05", "1:02:05", or "--:--" when it cannot be known.
std::string TimeLeft(int64_t remainingBytes, double bytesPerSecond);

}  // namespace tolvane
