#pragma once
// A transfer's body handed over as it arrives: on the transfer service's loop thread, straight
// from libcurl's buffer. For a caller that puts each block where it belongs itself and needs no
// copy of it nor a wake-up per block.

#include <cstddef>

namespace tolvane::http {

// What the sink did with a block.
enum class SinkAnswer {
    kTaken,  // the block is the sink's; more may come
    kPause,  // nothing taken: the same block comes again once the transfer is resumed
    kEnd,    // the block is the sink's and the sink wants nothing more
};

class BodySink {
  public:
    virtual ~BodySink() = default;
    // Called on the loop thread with no lock of the transfer held; never with an empty block.
    virtual SinkAnswer Take(const char* data, size_t size) = 0;
};

}  // namespace tolvane::http
