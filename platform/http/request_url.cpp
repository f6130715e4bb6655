/*
 * Puts a request's address together from its parts, escaping only the object; scheme and server
 * are copied as they stand.
 */
#include "platform/http/request_url.h"

#include <cstring>

namespace tolvane::http {

std::string EscapeRequestTarget(const std::string& object) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(object.size());
    for (char c : object) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            out.push_back('%');
            // The high four bits give the first digit and the low four the second: byte 0xE9
            // becomes "%E9".
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0x0f]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string BuildRequestUrl(const std::string& scheme, const std::string& server, uint16_t port,
                            const std::string& object) {
    std::string url;
    url.reserve(scheme.size() + server.size() + object.size() + 16);
    url.append(scheme).append("://");
    // The port comes separately, so a colon in server marks an IPv6 literal, whose colons would
    // otherwise run into the port's.
    bool literal6 = server.find(':') != std::string::npos;
    if (literal6) url.push_back('[');
    url.append(server);
    if (literal6) url.push_back(']');
    // Port 0 means none is written, which leaves the scheme's default.
    if (port != 0) url.append(":").append(std::to_string(port));
    if (object.empty() || object.front() != '/') url.push_back('/');
    url.append(EscapeRequestTarget(object));
    return url;
}

}  // namespace tolvane::http
