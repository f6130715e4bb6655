#pragma once
// The wait a refusing server asks for in its Retry-After field: a number of seconds, or an HTTP
// date. Never more than ten minutes, whatever the server says.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace tolvane::http {

constexpr std::chrono::seconds kLongestRetryAfter{600};

// The wait from now; nullopt for a value that is neither form. A date in the past is no wait.
std::optional<std::chrono::seconds> ParseRetryAfter(const std::string& value, std::time_t now);

}  // namespace tolvane::http
