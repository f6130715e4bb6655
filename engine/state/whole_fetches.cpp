/*
 * Keeps a mutex-guarded set of URLs where presence is the flag, so setting or clearing one twice
 * changes nothing.
 */
#include "engine/state/whole_fetches.h"

namespace tolvane {

void WholeFetches::Set(const std::string& url, bool whole) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (whole) {
        urls_.insert(url);
    } else {
        urls_.erase(url);
    }
}

bool WholeFetches::Of(const std::string& url) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return urls_.count(url) != 0;
}

}  // namespace tolvane
