#pragma once
// Sending a part request under a time budget: the send gives up when the answer's head has not
// arrived by the end of the budget, and returns at once when the part is stopped.

#include <cstdint>
#include <memory>

#include "engine/state/engine_state.h"

namespace tolvane {

namespace http {
class Request;
}

enum class SendOutcome {
    Sent,
    Stopped,  // a user break or a forced close of the part
    NotSent,  // the budget ran out, or the send failed
};

SendOutcome SendRequestWithTimeout(const std::shared_ptr<http::Request>& request, int32_t budgetMs,
                                   PartRecord* record);

}  // namespace tolvane
