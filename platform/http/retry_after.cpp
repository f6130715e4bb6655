#include "platform/http/retry_after.h"

#include <curl/curl.h>

#include <algorithm>

namespace tolvane::http {

std::optional<std::chrono::seconds> ParseRetryAfter(const std::string& value, std::time_t now) {
    size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const size_t last = value.find_last_not_of(" \t");
    const std::string text = value.substr(first, last - first + 1);
    int64_t seconds = 0;
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        // Digits beyond the cap need not be read to the end.
        for (char c : text) {
            seconds = seconds * 10 + (c - '0');
            if (seconds > kLongestRetryAfter.count()) break;
        }
    } else {
        // The three date forms HTTP allows; libcurl reads them all.
        const std::time_t at = curl_getdate(text.c_str(), nullptr);
        if (at == -1) return std::nullopt;
        seconds = std::max<int64_t>(0, static_cast<int64_t>(at) - static_cast<int64_t>(now));
    }
    return std::chrono::seconds(std::min<int64_t>(seconds, kLongestRetryAfter.count()));
}

}  // namespace tolvane::http
