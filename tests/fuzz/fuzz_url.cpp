// The URL parser takes text from every entry point; whatever it accepts must be usable as is.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tolvane::http::ParsedUrl parsed;
    if (!tolvane::http::ParseUrl(text, parsed)) return 0;
    // An accepted URL names a host and an object the request line can carry; the schemes the
    // engine fetches also a port.
    if (parsed.server.empty() || parsed.object.empty() || parsed.object[0] != '/') abort();
    const bool fetched = parsed.serviceType == tolvane::http::kServiceHttp ||
                         parsed.serviceType == tolvane::http::kServiceHttps ||
                         parsed.serviceType == tolvane::http::kServiceFtp;
    if (fetched && parsed.port == 0) abort();
    for (char c : parsed.object) {
        if (c == '\r' || c == '\n' || c == '\0') abort();
    }
    for (char c : parsed.server) {
        if (c == '/' || c == '\r' || c == '\n' || c == '\0') abort();
    }
    return 0;
}
