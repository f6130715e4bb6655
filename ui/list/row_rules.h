#pragma once
// What a row offers, from the snapshot alone: the row buttons and menu items drawn or enabled,
// and whether its file may be dragged out.

#include "control/view_snapshot.h"

namespace tolvane::ui {

// Delete: any row but the running entry's.
bool ShowsDeleteButton(const ViewSnapshot& snapshot, int row);
// Move up and down: always; the running entry is named by id, so rows may move around it.
inline bool ShowsMoveButtons(const ViewSnapshot&) { return true; }
// A Completed row, unless the running download writes to the same target.
bool CanDragRow(const ViewSnapshot& snapshot, int row);

}  // namespace tolvane::ui
