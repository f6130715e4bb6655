#pragma once
// URL parsing into the parts the engine works with.

#include <cstdint>
#include <string>

namespace tolvane::http {

// Service types as the engine compares them: 3 is HTTP, 1 is FTP.
enum ServiceType : int32_t {
    kServiceUnknown = 0,
    kServiceFtp = 1,
    kServiceHttp = 3,
    kServiceHttps = 4,
    kServiceFile = 5,
    kServiceOther = 6,
};

struct ParsedUrl {
    int32_t serviceType = kServiceUnknown;
    std::string scheme;    // lower case, e.g. "http"
    std::string server;    // host name, without brackets for IPv6 literals
    std::string object;    // path and query; "/" when the URL has no path
    uint16_t port = 0;     // explicit port, or the scheme's default
    std::string userName;  // from "user:password@" in the URL, if any
    std::string password;
};

// False for text that is not an absolute URL with a scheme and a host.
bool ParseUrl(const std::string& url, ParsedUrl& out);

// The URL without its "user:password@": what may be stored, shown or traced.
std::string WithoutUserInfo(const std::string& url);

}  // namespace tolvane::http
