#pragma once
// What a row offers, from the snapshot alone: the row buttons and menu items drawn or enabled,
// whether its file may be dragged out, and which running download, if any, it draws.

#include "control/view_snapshot.h"

namespace tolvane::ui {

// The status word of a row the user stopped by itself, so it is told from one waiting its turn.
constexpr const char* kHeldText = "Paused";

// The running download the row shows, or null when the row's entry is not running.
const RunningDownload* RunningAt(const ViewSnapshot& snapshot, int row);

// Delete: any row but a running entry's.
bool ShowsDeleteButton(const ViewSnapshot& snapshot, int row);
// Move up and down: always; running entries are named by id, so rows may move around them.
inline bool ShowsMoveButtons(const ViewSnapshot&) { return true; }
// A Completed row, unless a running download writes to the same target.
bool CanDragRow(const ViewSnapshot& snapshot, int row);

// The row menu's own Stop: a running entry, or one waiting to start that is not held already.
bool CanStopRow(const ViewSnapshot& snapshot, int row);
// The row menu's own Start: a held entry, or one waiting while the queue is stopped.
bool CanStartRow(const ViewSnapshot& snapshot, int row);
// A held row that does not run (any more): it says kHeldText.
bool ShowsHeld(const ViewSnapshot& snapshot, int row);

}  // namespace tolvane::ui
