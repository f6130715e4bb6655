/*
 * Remembers under one lock that a part was refused and how long the refusals asked to wait.
 */
#include "engine/state/part_gate.h"

#include <algorithm>

namespace tolvane {

void PartGate::Close(std::optional<std::chrono::seconds> retryAfter) {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    // The longest wait stays: refusals asking for 5, 30 and 10 seconds leave 30, and one that
    // names no wait changes nothing.
    if (retryAfter) retryAfter_ = std::max(retryAfter_.value_or(*retryAfter), *retryAfter);
}

bool PartGate::Closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

std::optional<std::chrono::seconds> PartGate::RetryAfter() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return retryAfter_;
}

}  // namespace tolvane
