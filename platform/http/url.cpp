/*
 * Splits an absolute URL into scheme, credentials, host, port and object, and separately cuts the
 * credentials out of URL text. ParseUrl narrows string views over the caller's string, strips the
 * user info from the authority and hands the remainder to ParseHostAndPort, which leaves the port
 * to ParsePort. Parts gather in a local ParsedUrl that is moved out only on success, so a rejected
 * URL leaves the output at its defaults.
 */
#include "platform/http/url.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tolvane::http {
namespace {

bool IsSchemeChar(char c) {
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
}

// A control character (CR, LF above all) would end up inside the request line.
bool HasControlChar(std::string_view text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return true;
    }
    return false;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// User names and passwords may carry %XX escapes (for '@', ':' and the like).
std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hex, otherwise the '%' is kept as it stands: "%40" gives 4
        // * 16 + 0 = 64, '@', while "%4" and "%zz" stay unchanged. Output is not decoded again, so
        // "%2540" becomes "%40".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

int32_t ServiceFor(const std::string& scheme) {
    if (scheme == "http") return kServiceHttp;
    if (scheme == "https") return kServiceHttps;
    if (scheme == "ftp") return kServiceFtp;
    if (scheme == "file") return kServiceFile;
    return kServiceOther;
}

uint16_t DefaultPort(const std::string& scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    if (scheme == "ftp") return 21;
    // ParsePort rejects an explicit 0, so 0 can only mean a scheme with no default known here.
    return 0;
}

// "1".."65535"; an empty port text means the scheme's default.
bool ParsePort(std::string_view text, const std::string& scheme, uint16_t& port) {
    if (text.empty()) {
        port = DefaultPort(scheme);
        return true;
    }
    // Five digits reach at most 99999, so the sum below cannot overflow; leading zeros count, and
    // "000080" fails.
    if (text.size() > 5) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool ParseHostAndPort(std::string_view hostPort, const std::string& scheme, ParsedUrl& out) {
    std::string_view portText;
    // An IPv6 literal contains colons itself, so the port is looked for only after the bracket:
    // "[::1]:8080" gives server "::1" and port 8080.
    if (!hostPort.empty() && hostPort.front() == '[') {
        size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        out.server = std::string(hostPort.substr(1, close - 1));
        std::string_view rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
        }
    } else {
        // Without brackets the first colon ends the host. A bare "fe80::1" therefore leaves ":1"
        // as port text, which ParsePort refuses.
        size_t colon = hostPort.find(':');
        out.server = std::string(hostPort.substr(0, colon));
        if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
    }
    if (out.server.empty()) return false;
    for (char c : out.server) {
        if (c == ' ' || c == '[' || c == ']' || c == '\\') return false;
    }
    return ParsePort(portText, scheme, out.port);
}

}  // namespace

bool ParseUrl(const std::string& url, ParsedUrl& out) {
    out = ParsedUrl{};
    std::string_view text(url);
    if (HasControlChar(text)) return false;

    size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return false;
    std::string_view scheme = text.substr(0, schemeEnd);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    for (char c : scheme) {
        if (!IsSchemeChar(c)) return false;
    }
    ParsedUrl parsed;
    for (char c : scheme) parsed.scheme.push_back(static_cast<char>(std::tolower(c)));
    parsed.serviceType = ServiceFor(parsed.scheme);

    std::string_view rest = text.substr(schemeEnd + 3);
    // The fragment goes first, so a '/', '?' or '@' behind '#' cannot affect the splits below.
    rest = rest.substr(0, rest.find('#'));
    size_t authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view object =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    // The last '@' ends the user info and the first ':' inside it ends the name: "u:p@s:s@host"
    // gives user "u", password "p@s:s".
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userInfo = authority.substr(0, at);
        size_t colon = userInfo.find(':');
        // Decoded only after splitting, so an escaped ':' or '@' stays part of the name or
        // password.
        parsed.userName = PercentDecode(userInfo.substr(0, colon));
        if (colon != std::string_view::npos)
            parsed.password = PercentDecode(userInfo.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    if (authority.find(' ') != std::string_view::npos) return false;
    if (!ParseHostAndPort(authority, parsed.scheme, parsed)) return false;

    parsed.object = std::string(object);
    if (parsed.object.empty() || parsed.object.front() != '/') parsed.object.insert(0, 1, '/');
    out = std::move(parsed);
    return true;
}

std::string WithoutUserInfo(const std::string& url) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return url;
    const size_t authority = schemeEnd + 3;
    // Ending the search at the authority keeps an '@' in a path or query; min turns npos into the
    // text's length.
    const size_t authorityEnd = std::min(url.find_first_of("/?#", authority), url.size());
    const size_t at = std::string_view(url).substr(authority, authorityEnd - authority).rfind('@');
    if (at == std::string_view::npos) return url;
    return url.substr(0, authority) + url.substr(authority + at + 1);
}

}  // namespace tolvane::http
