#pragma once
// Starts of an entry that brought no new byte, counted per entry (by URL). Each such start puts
// the entry's next start of the scheduler's own further off (1 s, 2 s, 4 s ... at most 60 s), so
// a server that refuses everything is not asked again and again; any byte clears the count.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tolvane {

class StartBackoff {
public:
    using Clock = std::chrono::steady_clock;

    // Records how a start of the entry ended: with new bytes (clears the count) or without.
    void StartEnded(const std::string& url, bool gotBytes);
    // Consecutive starts of the entry that brought no new byte.
    int32_t FruitlessStarts(const std::string& url) const;
    // Whether the scheduler may start the entry on its own now.
    bool Due(const std::string& url) const;
    // When the first entry still waiting out its back-off becomes due; nullopt when none waits.
    std::optional<Clock::time_point> NextDue() const;
    // The wait after the given number of consecutive fruitless starts.
    static std::chrono::milliseconds DelayAfter(int32_t fruitlessStarts);

private:
    struct Entry {
        int32_t count = 0;
        Clock::time_point notBefore;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace tolvane
