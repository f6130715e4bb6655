#pragma once
// Before a URL is fetched in parts: is its length known and stable, does the server honour a range
// in the middle, and is the file big enough to split?

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/state/engine_state.h"

namespace tolvane {

// Traces print the numbers.
enum class ProbeResult : int {
    LengthKnown = 0,  // the body's end could be reached
    NoLength = 1,
};

namespace http {
class Session;
}

// A file shorter than this is fetched whole over one connection after the probe. Eight parts
// cost four round trips more than one request; at 80 ms they pay off only where a server limits
// each connection: there one GET of 1 MiB plus the probe takes as long as eight parts (0.95 s
// each, 1 MiB/s per connection) and 2 MiB goes in 1.04 s in parts against 1.54 s whole, while
// without a limit one GET stays ahead at 2 MiB still. On loopback the size hardly matters up to
// 4 MiB; the requests saved are what counts.
constexpr int64_t kWholeFileBelow = int64_t{1} << 20;

// The first request asks for this much of the file's head, and its answer is kept: a file of
// up to this length is then one request, and a bigger one's first range begins with these bytes
// (no file split into parts has a first range shorter than this).
constexpr int64_t kFirstAnswerBytes = kWholeFileBelow / 8;


// context may be null (no start to be given up); when given, its abort flag is the one checked.
PrepareResult PrepareData(DownloadLane& lane, const std::shared_ptr<const StartPlan>& plan,
                          PrepareDataContext* context);

}  // namespace tolvane
