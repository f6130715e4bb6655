#pragma once
// A transfer's body handed over as it arrives: on the transfer service's loop thread, straight
// from libcurl's buffer. For a caller that puts each block where it belongs itself and needs no
// copy of it nor a wake-up per block.

#include <chrono>
#include <cstddef>
#include <optional>

namespace tolvane::http {

// What the sink did with a block.
enum class SinkAnswer {
    kTaken,  // the block is the sink's; more may come
    kPause,  // nothing taken: the same block comes again once the transfer is resumed
    kEnd,    // the block is the sink's and the sink wants nothing more
};

// What a sink holds back of what it took.
struct SinkHeld {
    SinkAnswer answer = SinkAnswer::kTaken;  // kEnd: the sink wants nothing more
    // When to look again; none: it holds nothing.
    std::optional<std::chrono::steady_clock::time_point> next;
};

class BodySink {
  public:
    virtual ~BodySink() = default;
    // Called on the loop thread with no lock of the transfer held; never with an empty block.
    virtual SinkAnswer Take(const char* data, size_t size) = 0;
    // Called on the loop thread like Take, whether or not more came: each time the loop looks at
    // the transfer, and by the time the last answer asked for. A sink that holds back what it
    // took puts it where it belongs once it has waited long enough.
    virtual SinkHeld Held(std::chrono::steady_clock::time_point) { return {}; }
};

}  // namespace tolvane::http
