#pragma once
// Decides how much of an earlier attempt at a multipart download can be kept, and removes the
// files that decision makes worthless.

#include <cstdint>
#include <string>

#include "engine/state/thread_data.h"

namespace tolvane {

// Verdicts (isResume).
constexpr int32_t Resume = 0;             // everything matches; some part still incomplete
constexpr int32_t PartialError = 1;       // some part could not be verified; restart only those
constexpr int32_t FullError = 2;          // nothing can be reused; start afresh
constexpr int32_t AllPartsCompleted = 4;  // every part is on disk; only the merge is missing
constexpr int32_t AlreadyCompleted = 8;   // merged before, target has the planned length; any
                                          // part files left beside it are deleted

// Part statuses (partsStatus).
constexpr int32_t PartResumable = 0;
constexpr int32_t PartUnverified = 1;
constexpr int32_t PartCompleted = 4;

// threadsinfo holds the eight planned records (startload, endload, partPath = target + i,
// bytesDone 0). Afterwards each record's bytesDone is where its part continues. Files are
// deleted only among the target's tracking set, named from targetPath itself. validator is the
// hash of the server's validator from this start's probe (0: none); an earlier attempt that
// recorded a different one was of another file and is not resumed.
int32_t ResumeCheck(const std::string& targetPath, const std::string& url,
                    THREADDATA* const threadsinfo[kPartCount], int32_t fileSize,
                    int32_t partsStatus[kPartCount], uint64_t validator = 0);

// The reading half of ResumeCheck: touches no file, but sets bytesDone of the parts it
// verified. Every part status starts as PartUnverified, so none is left undecided.
int32_t ReadFileInfo(const std::string& targetPath, const std::string& url,
                     THREADDATA* const threadsinfo[kPartCount], int32_t fileSize,
                     int32_t partsStatus[kPartCount], uint64_t validator = 0);

// Reads the tracking line of a data file and measures the data file. Hands out the line's range
// and the measured length, never more than the range (bytes past it are not the part's); returns PartResumable, PartCompleted, or PartUnverified when the
// tracking file is missing, holds no complete line, or counts more bytes than the data file has.
int32_t CheckPart(const std::string& dataPath, int32_t& startload, int32_t& endload,
                  uint64_t& length);

}  // namespace tolvane
