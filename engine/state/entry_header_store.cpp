/*
 * Stores request header lines per origin URL behind one mutex; lines are copied in and out, so no
 * caller holds a reference into the map.
 */
#include "engine/state/entry_header_store.h"

namespace tolvane {

void EntryHeaderStore::Set(const http::EntryHeaders& headers) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (headers.lines.empty()) {
        // An empty list is never stored, so Holds can answer from the key alone.
        lines_.erase(headers.originUrl);
    } else {
        lines_[headers.originUrl] = headers.lines;
    }
}

http::EntryHeaders EntryHeaderStore::For(const std::string& url) const {
    http::EntryHeaders headers;
    headers.originUrl = url;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = lines_.find(url);
    if (found != lines_.end()) headers.lines = found->second;
    return headers;
}

bool EntryHeaderStore::Holds(const std::string& url) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.count(url) != 0;
}

}  // namespace tolvane
