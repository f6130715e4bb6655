#pragma once
// The entries whose file was last found too small to split: each start fetches it whole in one
// request and begins again at its first byte, whether or not its server could resume.

#include <mutex>
#include <set>
#include <string>

namespace tolvane {

class WholeFetches {
  public:
    // Kept by the URL as queued; each start of the entry says it again.
    void Set(const std::string& url, bool whole);
    bool Of(const std::string& url) const;

  private:
    mutable std::mutex mutex_;
    std::set<std::string> urls_;
};

}  // namespace tolvane
