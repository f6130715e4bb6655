#pragma once
// Sending a part request under a time budget: the send runs on a short-lived thread so the
// worker can give up on it after the budget or on a user break.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/state/engine_state.h"

namespace tolvane {

namespace http {
class Request;
}

enum class SendOutcome {
    Sent,
    Stopped,  // a user break or a forced close of the part
    NotSent,  // a time-out or a failure
};

SendOutcome SendRequestWithTimeout(const std::shared_ptr<http::Request>& request, int32_t budgetMs,
                                  PartRecord* record);

// Thread exit code: 0 = sent; 10000 = sending raised; 1 = no request. A refused server
// certificate leaves the client's reason in certificateFailure (if given).
int SendRequestThread(const std::shared_ptr<http::Request>& request,
                      std::string* certificateFailure = nullptr);

}  // namespace tolvane
