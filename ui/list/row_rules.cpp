#include "ui/list/row_rules.h"

namespace tolvane::ui {
namespace {

const DownloadItem* RowAt(const ViewSnapshot& snapshot, int row) {
    if (row < 0 || static_cast<size_t>(row) >= snapshot.rows.size()) return nullptr;
    return &snapshot.rows[static_cast<size_t>(row)];
}

}  // namespace

bool ShowsDeleteButton(const ViewSnapshot& snapshot, int row) {
    const DownloadItem* item = RowAt(snapshot, row);
    if (!item || item->state == DownloadState::InProgress) return false;
    return !snapshot.downloadBusy || row != snapshot.currentIndex;
}

bool CanDragRow(const ViewSnapshot& snapshot, int row) {
    const DownloadItem* item = RowAt(snapshot, row);
    if (!item || item->state != DownloadState::Completed) return false;
    // Two URLs with one last segment may share a name: a part-written file is not offered.
    const DownloadItem* running = snapshot.downloadBusy ? RowAt(snapshot, snapshot.currentIndex) : nullptr;
    return !running || running->target != item->target;
}

}  // namespace tolvane::ui
