#include "engine/running_join.h"

#include <algorithm>

namespace tolvane {
namespace {

int64_t FileSizeOfParts(Engine& engine) {
    int64_t end = -1;
    const int ranges = engine.parts.rangeCount.load();
    for (int i = 0; i < ranges; ++i) {
        if (const PartRecord* record = engine.parts.Slot(i)) end = std::max(end, record->endload.load());
    }
    return end + 1;
}

}  // namespace

RunningJoin::RunningJoin(Engine& engine)
    : engine_(engine),
      join_(engine.progress.targetPath.Get(), engine.Plan()->originUrl, FileSizeOfParts(engine)) {}

void RunningJoin::Feed() {
    // Ranges cut from a slow one come and go in the slots past the eighth.
    const int ranges = engine_.parts.rangeCount.load();
    for (int i = 0; i < ranges; ++i) {
        const PartRecord* record = engine_.parts.Slot(i);
        if (!record) continue;
        // A range is finished only once its worker has ended with all of it (its end may have
        // moved while it ran); before that, only what it counted is copied.
        const bool ended = record->done.load();
        const PartFile part = record->AsPartFile();
        const bool finished = ended && part.bytesDone >= part.Length();
        if (join_.Add(part, finished, kJoinStep) != kMergeDone) return;
    }
}

MergeResult RunningJoin::Finish(int32_t currentIndex, int& error) {
    const MergeResult result = join_.Finish(currentIndex, engine_.queue);
    error = join_.SystemError();
    return result;
}

}  // namespace tolvane
