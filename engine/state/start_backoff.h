#pragma once
// Starts of an entry that brought no new byte, counted per entry (by URL). Each such start puts
// the entry's next start of the scheduler's own further off (1 s, 2 s, 4 s ... at most 60 s), so
// a server that refuses everything is not asked again and again; any byte clears the count. A
// start whose every part was refused waits from 5 s on, and a wait the server asked for
// (Retry-After) is never cut short.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tolvane {

// How a fruitless start ended, for the wait after it.
struct StartRefusal {
    // Every part that asked was refused.
    bool refused = false;
    // The wait the server asked for, already capped.
    std::optional<std::chrono::seconds> retryAfter;
    // Why, in words for the user ("503 Service Unavailable", "the connection was cut").
    std::string why;
};

class StartBackoff {
public:
    using Clock = std::chrono::steady_clock;

    // Records how a start of the entry ended: with new bytes (clears the count) or without.
    // Returns the wait before the scheduler's next start of it (0 after bytes).
    std::chrono::milliseconds StartEnded(const std::string& url, bool gotBytes,
                                         const StartRefusal& refusal = {});
    // Consecutive starts of the entry that brought no new byte.
    int32_t FruitlessStarts(const std::string& url) const;
    // Whether the scheduler may start the entry on its own now.
    bool Due(const std::string& url) const;
    // When the first entry still waiting out its back-off becomes due; nullopt when none waits.
    std::optional<Clock::time_point> NextDue() const;
    // When the entry's next start may come and why it waits; nullopt when it need not wait.
    struct Wait {
        Clock::time_point notBefore;
        std::string why;
    };
    std::optional<Wait> Waiting(const std::string& url) const;
    // The wait the entry's last fruitless start set, due or not, and how many starts in a row
    // brought nothing; nullopt after bytes (or before any start).
    struct Record {
        Wait wait;
        int32_t fruitlessStarts = 0;
    };
    std::optional<Record> Last(const std::string& url) const;
    // The wait after the given number of consecutive fruitless starts.
    static std::chrono::milliseconds DelayAfter(int32_t fruitlessStarts,
                                                const StartRefusal& refusal = {});

private:
    struct Entry {
        int32_t count = 0;
        Clock::time_point notBefore;
        std::string why;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace tolvane
