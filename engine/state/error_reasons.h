#pragma once
// Why each entry last ended in Error, by the entry's id, for the front ends to show beside the
// state. An entry deleted and added again, or given a new URL, starts with no reason of another's.
// Held in memory only; a restarted program shows the plain state.

#include <map>
#include <mutex>
#include <string>

#include "engine/state/failure.h"
#include "queue/entry_id.h"

namespace tolvane {

class ErrorReasons {
public:
    // A failure with nothing to tell forgets an earlier one, so an entry never shows a cause
    // that is not its latest.
    void Set(EntryId entry, const Failure& failure) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (FailureText(failure).empty()) {
            failures_.erase(entry);
        } else {
            failures_[entry] = failure;
        }
    }
    // The entry's failure (kind None when it has none to tell).
    Failure Of(EntryId entry) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = failures_.find(entry);
        return found == failures_.end() ? Failure{} : found->second;
    }
    // Its text; empty when it has none.
    std::string Get(EntryId entry) const { return FailureText(Of(entry)); }

private:
    mutable std::mutex mutex_;
    std::map<EntryId, Failure> failures_;
};

}  // namespace tolvane
