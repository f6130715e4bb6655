#pragma once
// Why each entry last ended in Error, by the entry's id, for the front ends to show beside the
// state. An entry deleted and added again, or given a new URL, starts with no reason of another's.
// Held in memory only; a restarted program shows the plain state.

#include <map>
#include <mutex>
#include <string>

#include "queue/entry_id.h"

namespace tolvane {

class ErrorReasons {
public:
    // An empty reason forgets an earlier one, so an entry never shows a cause that is not its
    // latest.
    void Set(EntryId entry, const std::string& reason) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reason.empty()) {
            reasons_.erase(entry);
        } else {
            reasons_[entry] = reason;
        }
    }
    std::string Get(EntryId entry) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = reasons_.find(entry);
        return found == reasons_.end() ? std::string() : found->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<EntryId, std::string> reasons_;
};

}  // namespace tolvane
