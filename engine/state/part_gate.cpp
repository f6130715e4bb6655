/*
 * Holds parts back in WaitForTurn until Open or Close settles the state, or the waiter's own
 * stopping() turns true. Closed is final: nothing here leaves it.
 */
#include "engine/state/part_gate.h"

#include <algorithm>

namespace tolvane {

void PartGate::Open() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An Open that arrives after a Close changes nothing, so a refusal stands.
        if (state_ == State::Waiting) state_ = State::Open;
    }
    changed_.notify_all();
}

void PartGate::Close(std::optional<std::chrono::seconds> retryAfter) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = State::Closed;
        // Waits of 30 s and then 10 s leave 30; a Close without one keeps the earlier value.
        if (retryAfter) retryAfter_ = std::max(retryAfter_.value_or(*retryAfter), *retryAfter);
    }
    changed_.notify_all();
}

bool PartGate::WaitForTurn(const std::function<bool()>& stopping) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return state_ != State::Waiting || stopping(); });
    // stopping() runs with mutex_ held, so it must not call back into this gate.
    return state_ == State::Open && !stopping();
}

void PartGate::Wake() {
    // Taken so a waiter between its look at stopping() and its sleep does not miss this.
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
}

bool PartGate::Closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == State::Closed;
}

std::optional<std::chrono::seconds> PartGate::RetryAfter() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return retryAfter_;
}

}  // namespace tolvane
