#pragma once
// Request headers a browser handed over with a URL (its cookies, referrer and user agent). They
// belong to that URL's site: they go with a request only to the same host, and never from an
// https address on to an http one, so a redirect elsewhere cannot carry the user's session away.
// They live in memory only.

#include <string>
#include <vector>

namespace tolvane::http {

struct EntryHeaders {
    std::string originUrl;           // the URL they came with
    std::vector<std::string> lines;  // "Name: value", no line breaks

    bool Empty() const { return lines.empty(); }
};

// Whether headers that came with originUrl may go with a request for requestUrl: both http or
// https with the same host (any case, any port), and not https on to http.
bool HeadersAllowed(const std::string& originUrl, const std::string& requestUrl);

}  // namespace tolvane::http
