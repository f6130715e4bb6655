/*
 * Works out from one snapshot what a row offers and whether it reads as held. The rules turn the
 * row number into an item through RowAt, and a number out of range ends in false or null.
 * RunningAt ties a row to the running list by entry id, and the button and menu rules weigh that
 * against the item's state, its hold and the queue's stop.
 */
#include "ui/list/row_rules.h"

namespace tolvane::ui {
namespace {

const DownloadItem* RowAt(const ViewSnapshot& snapshot, int row) {
    if (row < 0 || static_cast<size_t>(row) >= snapshot.rows.size()) return nullptr;
    return &snapshot.rows[static_cast<size_t>(row)];
}

// Pending or partly there: a start would take it.
bool Waiting(const DownloadItem& item) {
    return item.state == DownloadState::Pending || item.state == DownloadState::PartiallyCompleted;
}

}  // namespace

// The result points into snapshot.running, so it must not outlive the snapshot.
const RunningDownload* RunningAt(const ViewSnapshot& snapshot, int row) {
    const DownloadItem* item = RowAt(snapshot, row);
    if (!item || !item->id.Valid()) return nullptr;
    for (const RunningDownload& running : snapshot.running) {
        if (running.entry == item->id) return &running;
    }
    return nullptr;
}

bool ShowsDeleteButton(const ViewSnapshot& snapshot, int row) {
    const DownloadItem* item = RowAt(snapshot, row);
    if (!item || item->state == DownloadState::InProgress) return false;
    // A row listed as running gets no button, even if its state says something else.
    return RunningAt(snapshot, row) == nullptr;
}

bool CanDragRow(const ViewSnapshot& snapshot, int row) {
    const DownloadItem* item = RowAt(snapshot, row);
    if (!item || item->state != DownloadState::Completed) return false;
    // Two URLs with one last segment may share a name: a part-written file is not offered.
    for (const RunningDownload& running : snapshot.running) {
        const DownloadItem* writing = RowAt(snapshot, running.index);
        if (writing && writing->id == running.entry && writing->target == item->target) return false;
    }
    return true;
}

bool CanStopRow(const ViewSnapshot& snapshot, int row) {
    const DownloadItem* item = RowAt(snapshot, row);
    // The hold is tested first: a held row gets no Stop even while its download is still listed as
    // running.
    if (!item || snapshot.IsHeld(item->id)) return false;
    return RunningAt(snapshot, row) || item->state == DownloadState::InProgress || Waiting(*item);
}

bool CanStartRow(const ViewSnapshot& snapshot, int row) {
    const DownloadItem* item = RowAt(snapshot, row);
    if (!item || RunningAt(snapshot, row) || !Waiting(*item)) return false;
    return snapshot.IsHeld(item->id) || snapshot.stopAll;
}

bool ShowsHeld(const ViewSnapshot& snapshot, int row) {
    const DownloadItem* item = RowAt(snapshot, row);
    return item && Waiting(*item) && snapshot.IsHeld(item->id) && !RunningAt(snapshot, row);
}

}  // namespace tolvane::ui
