#pragma once
// Why each entry last ended in Error, by URL, for the front ends to show beside the state. Held
// in memory only; a restarted program shows the plain state.

#include <map>
#include <mutex>
#include <string>

namespace tolvane {

class ErrorReasons {
public:
    // An empty reason forgets an earlier one, so an entry never shows a cause that is not its
    // latest.
    void Set(const std::string& url, const std::string& reason) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reason.empty()) {
            reasons_.erase(url);
        } else {
            reasons_[url] = reason;
        }
    }
    std::string Get(const std::string& url) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = reasons_.find(url);
        return found == reasons_.end() ? std::string() : found->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> reasons_;
};

}  // namespace tolvane
