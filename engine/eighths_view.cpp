/*
 * Redraws ranges of any cut onto the fixed grid of SplitIntoParts by intersecting each range's
 * arrived bytes with each eighth. The counts simply add up, so ranges that overlapped one another
 * would be counted twice.
 */
#include "engine/eighths_view.h"

#include <algorithm>

#include "engine/part_planning.h"

namespace tolvane {

std::vector<PartSnapshot> ByEighths(const std::vector<PartSnapshot>& ranges) {
    if (ranges.empty()) return {};
    int64_t length = 0;
    // endload is inclusive: ranges ending at 399 and 799 give a length of 800.
    for (const PartSnapshot& range : ranges) length = std::max(length, range.endload + 1);
    std::vector<PartSnapshot> cells;
    for (const PartRange& eighth : SplitIntoParts(length)) {
        PartSnapshot cell;
        cell.startload = eighth.startload;
        cell.endload = eighth.endload;
        for (const PartSnapshot& range : ranges) {
            // The bytes a range holds are its first bytesDone, from its start on.
            const int64_t arrivedEnd = range.startload + range.bytesDone - 1;
            const int64_t first = std::max(range.startload, eighth.startload);
            const int64_t last = std::min(arrivedEnd, eighth.endload);
            // Range 0-399 holding 150 bytes has arrived up to 149, so eighth 100-199 gains 50.
            // With bytesDone 0, last falls before first and nothing is added.
            if (last >= first) cell.bytesDone += last - first + 1;
            const bool overlaps = range.startload <= eighth.endload && range.endload >= eighth.startload;
            // The first overlapping range that is not Ok, in input order, sets the cell's status;
            // later ones don't replace it.
            if (overlaps && range.status != PartState::Ok && cell.status == PartState::Ok) {
                cell.status = range.status;
            }
        }
        cell.done = cell.bytesDone >= cell.Length();
        cells.push_back(cell);
    }
    return cells;
}

}  // namespace tolvane
