#include "engine/running_join.h"

#include <algorithm>

namespace tolvane {
namespace {

int64_t FileSizeOfParts(Engine& engine) {
    int64_t end = -1;
    for (int i = 0; i < kPartCount; ++i) {
        if (const PartRecord* record = engine.parts.Slot(i)) end = std::max(end, record->endload.load());
    }
    return end + 1;
}

}  // namespace

RunningJoin::RunningJoin(Engine& engine)
    : engine_(engine),
      join_(engine.progress.targetPath.Get(), engine.Plan()->originUrl, FileSizeOfParts(engine)) {}

void RunningJoin::Feed() {
    for (int i = 0; i < kPartCount; ++i) {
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
