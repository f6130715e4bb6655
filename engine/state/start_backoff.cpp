/*
 * Maps each URL to its count of fruitless starts, the earliest time for the next one and the
 * reason. StartEnded alone changes the map: bytes erase the entry, anything else raises the count,
 * which DelayAfter turns into a wait from now. The queries read under the same mutex and take a
 * missing URL as free to start. A wait that has passed leaves its count, so the next fruitless
 * start waits longer still.
 */
#include "engine/state/start_backoff.h"

#include <algorithm>

namespace tolvane {
namespace {

constexpr std::chrono::milliseconds kFirstDelay{1000};
// Where the waits begin after a start whose every part was refused.
constexpr std::chrono::milliseconds kFirstRefusedDelay{5000};
constexpr std::chrono::milliseconds kLongestDelay{60000};

// The first wait is not doubled: 5 s with a count of 5 goes 10, 20, 40, 80 and is cut to 60 s.
// Ending the loop at the cap keeps a large count from overflowing.
std::chrono::milliseconds Doubled(std::chrono::milliseconds first, int32_t times) {
    std::chrono::milliseconds delay = first;
    for (int32_t i = 1; i < times && delay < kLongestDelay; ++i) delay *= 2;
    return std::min(delay, kLongestDelay);
}

}  // namespace

std::chrono::milliseconds StartBackoff::DelayAfter(int32_t fruitlessStarts,
                                                   const StartRefusal& refusal) {
    if (fruitlessStarts <= 0) return std::chrono::milliseconds{0};
    const std::chrono::milliseconds series = Doubled(kFirstDelay, fruitlessStarts);
    // Comes before the refused case, so a server's own wait is weighed against the 1 s series: at
    // count 3, 2 s becomes 4 s, while 120 s stays, past the cap.
    if (refusal.retryAfter) {
        return std::max<std::chrono::milliseconds>(series, *refusal.retryAfter);
    }
    if (refusal.refused) return Doubled(kFirstRefusedDelay, fruitlessStarts);
    return series;
}

std::chrono::milliseconds StartBackoff::StartEnded(const std::string& url, bool gotBytes,
                                                   const StartRefusal& refusal) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gotBytes) {
        entries_.erase(url);
        return std::chrono::milliseconds{0};
    }
    Entry& entry = entries_[url];
    ++entry.count;
    const std::chrono::milliseconds delay = DelayAfter(entry.count, refusal);
    entry.notBefore = Clock::now() + delay;
    entry.why = refusal.why;
    return delay;
}

int32_t StartBackoff::FruitlessStarts(const std::string& url) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(url);
    return found == entries_.end() ? 0 : found->second.count;
}

std::optional<StartBackoff::Clock::time_point> StartBackoff::NextDue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    for (const auto& [url, entry] : entries_) {
        // Entries already due are skipped, or their past time would hide the next real wait.
        if (entry.notBefore > now && (!next || entry.notBefore < *next)) next = entry.notBefore;
    }
    return next;
}

std::optional<StartBackoff::Wait> StartBackoff::Waiting(const std::string& url) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(url);
    if (found == entries_.end() || found->second.notBefore <= Clock::now()) return std::nullopt;
    return Wait{found->second.notBefore, found->second.why};
}

std::optional<StartBackoff::Record> StartBackoff::Last(const std::string& url) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(url);
    if (found == entries_.end() || found->second.count <= 0) return std::nullopt;
    return Record{Wait{found->second.notBefore, found->second.why}, found->second.count};
}

bool StartBackoff::Due(const std::string& url) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(url);
    return found == entries_.end() || Clock::now() >= found->second.notBefore;
}

}  // namespace tolvane
