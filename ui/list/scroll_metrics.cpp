/*
 * Converts between two linked positions: how far the rows are scrolled and where the thumb stands
 * in its track. UpdateScrollMetrics sets the limits first, and the movers rely on them: MoveThumb
 * and WheelThumb derive the rows from the thumb, ScrollRows the thumb from the rows. HitTestRow
 * and RowButtons map the same scroll back to rows and button areas, so they must agree with the
 * painting.
 */
#include "ui/list/scroll_metrics.h"

#include <algorithm>

namespace tolvane::ui {

bool UpdateScrollMetrics(ScrollState& state, QSize client, int count) {
    const Box list = ListBox(client);
    state.listRect = list;
    // The 52 is 18 px for each arrow cell plus 16 for the thumb, counting its bottom outline row.
    state.thumbTravel = list.Height() - 52;
    state.maxScroll = kRowHeight * count - list.Height();
    if (state.maxScroll > 0) {
        state.scrollOffset = std::min(state.scrollOffset, state.maxScroll);
    } else {
        state.maxScroll = 0;
        state.scrollOffset = 0;
    }
    state.scrollOffset = std::max(state.scrollOffset, 0);
    if (state.maxScroll > 0 && state.thumbTravel > 0) {
        // With a list 332 high and 10 rows, maxScroll is 468 and thumbTravel 280, so offset 234
        // puts the thumb at 140. The test above prevents a division by zero and skips lists too
        // low for a thumb.
        state.thumbPos = state.scrollOffset * state.thumbTravel / state.maxScroll;
    }
    return kRowHeight * count > list.Height();
}

bool MoveThumb(ScrollState& state, int thumbPos) {
    // The inner max matters because std::clamp requires its upper bound not to be below the lower,
    // and the travel is negative in a very low list.
    state.thumbPos = std::clamp(thumbPos, 0, std::max(state.thumbTravel, 0));
    if (state.maxScroll <= 0 || state.thumbTravel <= 0) return false;
    state.scrollOffset = state.thumbPos * state.maxScroll / state.thumbTravel;
    return true;
}

void ScrollRows(ScrollState& state, int delta) {
    if (state.maxScroll <= 0) return;
    state.scrollOffset = std::clamp(state.scrollOffset + delta, 0, state.maxScroll);
    state.thumbPos = state.scrollOffset * state.thumbTravel / state.maxScroll;
}

bool WheelThumb(ScrollState& state, int angleDelta) {
    // Multiplying first keeps part notches: 60 gives 2, where dividing first would give 0. The
    // step is subtracted because a positive turn moves the thumb up.
    const int step = angleDelta * 5 / 120;
    return MoveThumb(state, state.thumbPos - step);
}

int HitTestRow(const Box& list, int count, int scrollOffset, QPoint point) {
    if (count <= 0 || !list.Contains(point)) return -1;
    const int scroll = RowScroll(list, count, scrollOffset);
    if (scroll == 0 && point.y() - list.top >= kRowHeight * count) return -1;
    // With the list's top at 65 and scroll 234, y 100 gives 269 / 80, row 3.
    const int row = (point.y() + scroll - list.top) / kRowHeight;
    return row < count ? row : -1;
}

RowButtonRects RowButtons(const Box& list, int count, int scrollOffset, int row, QSize saveSize) {
    const int rx = list.right - 15;
    // These offsets repeat those in PaintRowButtons and must change with them. Neither the row's
    // range nor whether a button is shown is checked here.
    const int yb = list.top + kRowHeight * row + 2 - RowScroll(list, count, scrollOffset);
    const int w = saveSize.width();
    const int h = saveSize.height();
    return {{rx, yb, rx + 13, yb + 14},
            {rx, yb + 13, rx + 13, yb + 27},
            {rx, yb + 26, rx + 13, yb + 40},
            {list.right - 2 - w, yb + 76 - h, list.right - 2, yb + 76}};
}

}  // namespace tolvane::ui
