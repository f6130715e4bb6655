#pragma once
// One HTTP response's header block: status line and fields, looked up case-insensitively.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::http {

class ResponseHeaders {
public:
    // The first line is the status line; each line may come with or without its line end.
    void AddLine(std::string_view line);
    void Clear();
    bool Empty() const { return raw_.empty(); }

    int StatusCode() const { return status_; }
    const std::string& Version() const { return version_; }
    // First field of that name, value trimmed.
    std::optional<std::string> Get(std::string_view name) const;
    // nullopt when absent, malformed, or overridden by a Transfer-Encoding.
    std::optional<int64_t> ContentLength() const;
    // The block as received, every line ending in "\r\n".
    const std::string& Raw() const { return raw_; }

private:
    std::string raw_;
    std::string version_;
    int status_ = 0;
    std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace tolvane::http
