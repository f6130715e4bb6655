/*
 * Decides whether headers tied to one URL may go with a request for another. Both addresses are
 * parsed first, and a failed check at any step means no.
 */
#include "platform/http/entry_headers.h"

#include <algorithm>
#include <cctype>

#include "platform/http/url.h"

namespace tolvane::http {
namespace {

bool SameHost(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsWeb(const ParsedUrl& url) {
    return url.serviceType == kServiceHttp || url.serviceType == kServiceHttps;
}

}  // namespace

bool HeadersAllowed(const std::string& originUrl, const std::string& requestUrl) {
    ParsedUrl origin;
    ParsedUrl request;
    if (!ParseUrl(originUrl, origin) || !ParseUrl(requestUrl, request)) return false;
    // Without the test for an empty server, two addresses lacking a host would count as the same
    // host.
    if (!IsWeb(origin) || !IsWeb(request) || origin.server.empty()) return false;
    if (origin.serviceType == kServiceHttps && request.serviceType != kServiceHttps) return false;
    return SameHost(origin.server, request.server);
}

}  // namespace tolvane::http
