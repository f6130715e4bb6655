#pragma once
// The parts of one start go out behind the first: until its answer shows the server serves the
// planned file, the others send nothing, and once any part is refused no part that has not sent
// yet sends. A server that refuses is asked once per start rather than once per part.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace tolvane {

class PartGate {
public:
    // The first part's answer was good: every part may send.
    void Open();
    // A part was refused (or the first one could not ask); retryAfter is what the refusing
    // answer asked for, when it said.
    void Close(std::optional<std::chrono::seconds> retryAfter = std::nullopt);
    // Waits until the gate opened or closed, or stopping() holds; true when the part may send.
    bool WaitForTurn(const std::function<bool()>& stopping);
    // Whoever makes stopping() true wakes the waiters with this.
    void Wake();
    bool Closed() const;
    // The longest wait a refusing answer asked for in this start.
    std::optional<std::chrono::seconds> RetryAfter() const;

private:
    enum class State { Waiting, Open, Closed };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Waiting;
    std::optional<std::chrono::seconds> retryAfter_;
};

}  // namespace tolvane
