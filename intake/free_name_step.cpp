#include "intake/free_name_step.h"

#include "engine/state/engine_state.h"
#include "intake/free_target.h"

namespace tolvane {
namespace {

std::optional<std::string> RunFreeNameStep(DownloadLane& lane, EntryId entry, const std::string& url,
                                           const std::string& base) {
    const std::optional<std::string> target = lane.queue.WithColumns(
        [&](DownloadQueue::Columns& columns) -> std::optional<std::string> {
            const int index = columns.IndexOf(entry);
            if (!columns.Valid(index) ||
                columns.urlList[static_cast<size_t>(index)] != url) {
                return std::nullopt;
            }
            // No entry of its own (-1): the name the entry holds now is one it lost.
            std::optional<std::string> free = ChooseFreeTarget(base, url, columns, -1);
            // Only the name changes: the entry is being started and keeps its state.
            if (free) columns.targetList[static_cast<size_t>(index)] = *free;
            return free;
        });
    if (target) lane.NotifyChange();
    return target;
}

}  // namespace

std::function<std::optional<std::string>(DownloadLane&, EntryId, const std::string&, const std::string&)>
MakeFreeNameStep() {
    return RunFreeNameStep;
}

}  // namespace tolvane
