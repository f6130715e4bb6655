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

constexpr int kSendSent = 0;
constexpr int kSendUserBreak = 100;
constexpr int kSendNotSent = 10000;

// 0 = sent; 100 = user break; 10000 = not sent (time-out or failure).
int SendRequestWithTimeout(const std::shared_ptr<http::Request>& request, int32_t budgetMs,
                           THREADDATA* record);

// Thread exit code: 0 = sent; 10000 = sending raised; 1 = no request. A refused server
// certificate leaves the client's reason in certificateFailure (if given).
int SendRequestThread(const std::shared_ptr<http::Request>& request,
                      std::string* certificateFailure = nullptr);

}  // namespace tolvane
