#pragma once
// The running download's ranges as eight cells, one per eighth of the file: however the ranges
// were cut, a cell counts the bytes of its eighth that arrived, whichever range brought them.

#include <vector>

#include "engine/state/part_snapshot.h"

namespace tolvane {

// ranges: the download's ranges (any number, any order) covering one file. Gives eight parts
// whose range is an eighth of the file and whose bytesDone is what arrived within it; a part is
// done when its eighth is whole, Failed or Stopped when a range overlapping it is.
std::vector<PartSnapshot> ByEighths(const std::vector<PartSnapshot>& ranges);

}  // namespace tolvane
