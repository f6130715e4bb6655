#pragma once
// The request headers a browser handed over with each URL, held in memory only: never saved,
// never traced, never shown. After a restart they are gone.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/entry_headers.h"

namespace tolvane {

class EntryHeaderStore {
public:
    // Replaces what was held for headers.originUrl; headers without lines forget it.
    void Set(const http::EntryHeaders& headers);
    // The headers held for url; empty ones (with url as origin) when none are.
    http::EntryHeaders For(const std::string& url) const;
    bool Holds(const std::string& url) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> lines_;
};

}  // namespace tolvane
