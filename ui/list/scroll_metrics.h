#pragma once
// The home-made scroll column and the rows' hit areas, as plain functions of the view's size,
// the entry count and the scroll fields.

#include <QPoint>
#include <QSize>
#include <array>

#include "ui/list/list_geometry.h"

namespace tolvane::ui {

struct ScrollState {
    Box listRect;         // L as the last metrics update stored it
    int scrollOffset = 0; // how far the rows are scrolled up
    int maxScroll = 0;    // rows' height minus the list's, or 0
    int thumbTravel = 0;  // the largest thumbPos
    int thumbPos = 0;     // thumb offset below the top of its track
};

// Entries shown: the queue's size, at most 100.
inline int ShownRows(size_t entries) { return entries > kMaxRows ? kMaxRows : static_cast<int>(entries); }

// Recomputes the fields for the view's size and entry count; true when the rows are taller than
// the list (the caller's scrollEnabled).
bool UpdateScrollMetrics(ScrollState& state, QSize client, int count);
// Sets the thumb (limited to its travel) and scrolls the rows to match; false when there is
// nothing to scroll (the rows do not move).
bool MoveThumb(ScrollState& state, int thumbPos);
// An arrow click: the rows move by delta (limited to 0..maxScroll), the thumb follows.
void ScrollRows(ScrollState& state, int delta);
// A wheel turn of angleDelta (120 a notch, positive away from the user): the thumb moves 5 px a
// notch and the rows follow. False when nothing scrolls.
bool WheelThumb(ScrollState& state, int angleDelta);

// The rows' scroll as the paint and hit tests use it: 0 while the rows fit in L.
inline int RowScroll(const Box& list, int count, int scrollOffset) {
    return kRowHeight * count > list.Height() ? scrollOffset : 0;
}
// Top of row i's slot.
inline int RowTop(const Box& list, int scroll, int i) { return list.top + kRowHeight * i - scroll; }

// The row under the point, or -1.
int HitTestRow(const Box& list, int count, int scrollOffset, QPoint point);

// Hit areas of one row's buttons: one pixel narrower than their 14-px pictures, so the delete
// and move-up areas share a pixel row.
struct RowButtonRects {
    Box remove;
    Box up;
    Box down;
    Box save;
};
RowButtonRects RowButtons(const Box& list, int count, int scrollOffset, int row, QSize saveSize);

}  // namespace tolvane::ui
