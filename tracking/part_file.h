#pragma once
// What the tracking layer knows of one part of a multipart download: its range in the remote
// file, its data file, and how many of its bytes that file holds. Plain values, so the layer
// needs nothing of the engine's records.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// A download starts as eight ranges and never runs more than eight connections at once.
constexpr int kPartCount = 8;
// Ranges a download may hold in all once slow ranges were cut in two: files <target>0..23.
constexpr int kMaxRanges = 24;

struct PartFile {
    int64_t startload = 0;
    int64_t endload = 0;
    std::string path;       // the data file: the target path followed by the range number
    int64_t bytesDone = 0;  // bytes of the range in the data file; where the part continues

    // Bytes from startload to endload, both included.
    int64_t Length() const { return endload - startload + 1; }
};

using PartFiles = std::array<PartFile, kPartCount>;
// Any number of ranges, indexed by their file number; a number left unused has an empty path.
using RangeFiles = std::vector<PartFile>;

}  // namespace tolvane
