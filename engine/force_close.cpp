#include "engine/force_close.h"

#include "platform/http/client.h"

namespace tolvane {

void ForceCloseThreads(Engine& engine) {
    if (!engine.Current()->watched.load()) return;
    ForceCloseParts(engine);
}

void ForceCloseParts(Engine& engine) {
    for (int i = 0; i < kMaxRanges; ++i) {
        PartRecord* record = engine.Current()->ranges.Slot(i);
        if (!record || record->done.load()) continue;
        std::lock_guard<std::mutex> guard(record->fileMutex);
        record->forceClosed.store(true);
        record->CloseFilesLocked();
        record->AbortTransfer();
    }
}

}  // namespace tolvane
