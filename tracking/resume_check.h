#pragma once
// Decides how much of an earlier attempt at a multipart download can be kept, and removes the
// files that decision makes worthless.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tracking/part_file.h"

namespace tolvane {

// Verdicts (isResume); traces print their numbers.
enum ResumeVerdict : int32_t {
    Resume = 0,             // everything matches; some part still incomplete
    PartialError = 1,       // some part could not be verified; restart only those
    FullError = 2,          // nothing can be reused; start afresh
    AllPartsCompleted = 4,  // every part is on disk; only the merge is missing
    AlreadyCompleted = 8,   // merged before, target has the planned length; any part files
                            // left beside it are deleted
};

// Part statuses (partsStatus).
enum PartStatus : int32_t {
    PartResumable = 0,
    PartUnverified = 1,
    PartCompleted = 4,
};

// parts holds the eight planned parts (startload, endload, path = target + i, bytesDone 0).
// Afterwards each part's bytesDone is where it continues. Files are
// deleted only among the target's tracking set, named from targetPath itself. validator is the
// hash of the server's validator from this start's probe (0: none); an earlier attempt that
// recorded a different one was of another file and is not resumed.
ResumeVerdict ResumeCheck(const std::string& targetPath, const std::string& url, PartFiles& parts,
                          int64_t fileSize, PartStatus partsStatus[kPartCount],
                          uint64_t validator = 0);

// ResumeCheck for a download whose ranges may have been cut: ranges holds the eight planned
// ranges on the way in; on the way out, the ranges to go on with, indexed by file number (a
// number left unused has an empty path), with statuses beside them. A set still holding its eight
// ranges gives exactly what ResumeCheck gives.
ResumeVerdict ResumeRanges(const std::string& targetPath, const std::string& url,
                           RangeFiles& ranges, int64_t fileSize,
                           std::vector<PartStatus>& statuses, uint64_t validator = 0);
ResumeVerdict ReadRangeInfo(const std::string& targetPath, const std::string& url,
                            RangeFiles& ranges, int64_t fileSize,
                            std::vector<PartStatus>& statuses, uint64_t validator = 0);
// The first eight of ranges and statuses, for the callers that know eight parts only.
void CopyToEight(const RangeFiles& ranges, const std::vector<PartStatus>& statuses,
                 PartFiles& parts, PartStatus partsStatus[kPartCount]);

// The reading half of ResumeCheck: touches no file, but sets bytesDone of the parts it
// verified. Every part status starts as PartUnverified, so none is left undecided.
ResumeVerdict ReadFileInfo(const std::string& targetPath, const std::string& url, PartFiles& parts,
                           int64_t fileSize, PartStatus partsStatus[kPartCount],
                           uint64_t validator = 0);

// Reads the tracking line of a data file and measures the data file. Hands out the line's range
// and the trusted length: the smaller of the file's length and the line's count, or the whole
// range when that much is trusted (bytes past it are not the part's). Returns PartResumable, PartCompleted, or PartUnverified when the tracking file is
// missing, holds no complete line, or its count is negative. The part's worker cuts the data
// file to the trusted length before it writes.
// With sharedLength, the range's bytes live in the download's one data file of that length, at
// the range's offset; dataPath then names only the range (its tracking file is dataPath + ".ini").
PartStatus CheckPart(const std::string& dataPath, int64_t& startload, int64_t& endload,
                  uint64_t& length, std::optional<uint64_t> sharedLength = std::nullopt);

}  // namespace tolvane
