#pragma once
// Where a download stands.

namespace tolvane {

// The first three are its life; the rest are its ends.
enum class DownloadPhase {
    Probing,
    Transferring,
    Finishing,
    Completed,
    Failed,
    Stopped,
    WaitingToRetry,
};

// Whether a download in phase has ended.
bool IsEnd(DownloadPhase phase);

}  // namespace tolvane
