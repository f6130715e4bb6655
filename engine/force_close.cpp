#include "engine/force_close.h"

#include "platform/http/client.h"

namespace tolvane {

void ForceCloseThreads(DownloadLane& lane) {
    if (!lane.Current()->watched.load()) return;
    ForceCloseParts(lane);
}

void ForceCloseParts(DownloadLane& lane) {
    for (int i = 0; i < kMaxRanges; ++i) {
        PartRecord* record = lane.Current()->ranges.Slot(i);
        if (!record || record->done.load()) continue;
        std::lock_guard<std::mutex> guard(record->fileMutex);
        record->forceClosed.store(true);
        record->CloseFilesLocked();
        record->AbortTransfer();
    }
    // A range that never got a connection ends here, with no transfer to say so.
    lane.workerEnded.Notify();
}

}  // namespace tolvane
