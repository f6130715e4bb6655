#include "engine/state/start_backoff.h"

#include <algorithm>

namespace tolvane {
namespace {

constexpr std::chrono::milliseconds kFirstDelay{1000};
constexpr std::chrono::milliseconds kLongestDelay{60000};

}  // namespace

std::chrono::milliseconds StartBackoff::DelayAfter(int32_t fruitlessStarts) {
    if (fruitlessStarts <= 0) return std::chrono::milliseconds{0};
    std::chrono::milliseconds delay = kFirstDelay;
    for (int32_t i = 1; i < fruitlessStarts && delay < kLongestDelay; ++i) delay *= 2;
    return std::min(delay, kLongestDelay);
}

void StartBackoff::StartEnded(const std::string& url, bool gotBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gotBytes) {
        entries_.erase(url);
        return;
    }
    Entry& entry = entries_[url];
    ++entry.count;
    entry.notBefore = Clock::now() + DelayAfter(entry.count);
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
        if (entry.notBefore > now && (!next || entry.notBefore < *next)) next = entry.notBefore;
    }
    return next;
}

bool StartBackoff::Due(const std::string& url) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(url);
    return found == entries_.end() || Clock::now() >= found->second.notBefore;
}

}  // namespace tolvane
