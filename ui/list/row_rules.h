#pragma once
// What a row offers, from the snapshot alone: the row buttons and menu items drawn or enabled,
// and whether its file may be dragged out.

#include "control/view_snapshot.h"

namespace tolvane::ui {

// Delete: not the running entry, and while a download runs only rows after it.
bool ShowsDeleteButton(const ViewSnapshot& snapshot, int row);
// Move up and down: only while no download runs.
inline bool ShowsMoveButtons(const ViewSnapshot& snapshot) { return !snapshot.downloadBusy; }
// A Completed row, unless the running download writes to the same target.
bool CanDragRow(const ViewSnapshot& snapshot, int row);

}  // namespace tolvane::ui
