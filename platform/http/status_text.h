#pragma once
// What a server answered, in the words a user can look up: "404 Not Found".

#include <string>

namespace tolvane::http {

// The code and its standard reason phrase; the code alone for one without a common phrase.
std::string StatusText(int status);

// The text of a transfer that went round in redirects until the limit.
constexpr const char* kRedirectLoopText = "redirect loop";

}  // namespace tolvane::http
