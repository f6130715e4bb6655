#pragma once
// The URL text handed to libcurl for one request.

#include <cstdint>
#include <string>

namespace tolvane::http {

// Escapes the bytes a request line cannot carry (spaces, controls, non-ASCII and the like) as
// %XX; existing escapes and the rest are kept as they are.
std::string EscapeRequestTarget(const std::string& object);

// "scheme://server:port/object" with IPv6 literals in brackets and the object escaped.
std::string BuildRequestUrl(const std::string& scheme, const std::string& server, uint16_t port,
                            const std::string& object);

}  // namespace tolvane::http
