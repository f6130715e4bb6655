#pragma once
// The parts of one start all go out at once: the probe's answer, a range of the planned file,
// already showed the server serves it. Once any part is refused, no part that has not sent yet
// sends (a range started later, one waiting for a free connection), and the longest wait a
// refusal asked for is kept for the next start.

#include <chrono>
#include <mutex>
#include <optional>

namespace tolvane {

class PartGate {
public:
    // A part was refused; retryAfter is what the refusing answer asked for, when it said.
    void Close(std::optional<std::chrono::seconds> retryAfter = std::nullopt);
    bool Closed() const;
    // The longest wait a refusing answer asked for in this start.
    std::optional<std::chrono::seconds> RetryAfter() const;

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
    std::optional<std::chrono::seconds> retryAfter_;
};

}  // namespace tolvane
