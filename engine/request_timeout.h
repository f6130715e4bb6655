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

enum SendResult : int {
    kSendSent = 0,
    kSendUserBreak = 100,
    kSendNotSent = 10000,
};

// kSendNotSent: a time-out or a failure.
SendResult SendRequestWithTimeout(const std::shared_ptr<http::Request>& request, int32_t budgetMs,
                                  THREADDATA* record);

// Thread exit code: 0 = sent; 10000 = sending raised; 1 = no request. A refused server
// certificate leaves the client's reason in certificateFailure (if given).
int SendRequestThread(const std::shared_ptr<http::Request>& request,
                      std::string* certificateFailure = nullptr);

}  // namespace tolvane
