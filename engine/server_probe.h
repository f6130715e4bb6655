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

// A file shorter than this is fetched whole over one connection after the probe: on loopback and
// on a link with a long round trip, the requests that set up eight parts cost more than they
// save for a file this small.
constexpr int64_t kWholeFileBelow = int64_t{1} << 20;


// context may be null (no start to be given up); when given, its abort flag is the one checked.
PrepareResult PrepareData(Engine& engine, const std::shared_ptr<const StartPlan>& plan,
                          PrepareDataContext* context);

}  // namespace tolvane
