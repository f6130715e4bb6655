#pragma once
// --limit-file: a file holding a rate (as --limit-rate takes it) that the user may rewrite while
// downloads run. The client looks at it when its folder reports a change.

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane::cli {

class LimitFile {
public:
    explicit LimitFile(std::string path) : path_(std::move(path)) {}
    // The rate the file holds when it changed since the last look (or on the first look);
    // nullopt when it did not change, is missing, or does not hold a rate (then problem says why,
    // once per change).
    std::optional<int64_t> Changed(std::string& problem);

private:
    std::string path_;
    std::string seen_;  // modification time and size at the last look
};

}  // namespace tolvane::cli
