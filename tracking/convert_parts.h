#pragma once
// A tracking set left by an earlier build keeps one data file per range (<target>0 .. 23). It is
// moved once into the one data file (<target>.part), in an order a kill may interrupt anywhere.

#include <string>
#include <vector>

#include "tracking/part_file.h"
#include "tracking/resume_check.h"

namespace tolvane {

// ranges and statuses as ReadRangeInfo gave them for a set of the earlier layout (bytesDone: the
// counted bytes each range's own file holds). Copies those bytes to their offsets in the data
// file and puts it on disk, rewrites each verified line to count just them, marks the file
// information as one data file, and deletes the old range files. A kill before the mark leaves
// the earlier set whole, which the next start converts again; one after it leaves a converted
// set. False (with nothing marked) when a copy fails.
bool ConvertPartFiles(const std::string& targetPath, const std::string& url,
                      const RangeFiles& ranges, const std::vector<PartStatus>& statuses);

}  // namespace tolvane
